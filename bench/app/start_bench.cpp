// Start-up benchmark: how long a user waits from starting vandrake.exe with a
// model on its command line until the main window shows that model, beside
// the same program started without a model and beside a trivial window's
// start (the floor of any windowed start on this system).
//
//   bench_start.exe VANDRAKE_EXE TRIVIAL_EXE WORK_FOLDER [RUNS] [MODEL] [OTHER_EXE]
//
// The program runs in WORK_FOLDER (its config.cfg and log.txt live beside
// it) with no data folders set. Without MODEL a version-8 stand-in model is
// written there (bench/app/standin_model.h). Each round starts the three
// programs in turn; a start ends when a visible top-level window of the new
// process with a menu bar exists (with the model: its title names the model)
// and that window answers a message, that is when its thread has reached
// the message loop. Figures are medians over the rounds; one round before
// them warms the file cache and is not counted. OTHER_EXE, another build of
// the program, is started without and with the model in the same rounds, so
// two builds compare under the same load of a shared machine.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "bench/app/bench_util.h"
#include "bench/app/standin_model.h"

namespace {

using bench::now;
using bench::windowText;

struct search {
  DWORD pid;
  std::string titlePart;
  HWND found;
};

BOOL CALLBACK findShown(HWND h, LPARAM l) {
  auto* s = reinterpret_cast<search*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != s->pid || !IsWindowVisible(h) || !GetMenu(h)) return TRUE;
  if (!s->titlePart.empty() && windowText(h).find(s->titlePart) == std::string::npos) return TRUE;
  s->found = h;
  return FALSE;
}

// Wall-clock seconds from the start of the process until its window is
// shown and answers (negative when it did not within the time limit), and
// the processor time the process had used by then (what the program itself
// did, less sensitive to the load of a shared machine than the wall clock).
struct start_sample {
  double wall = -1;
  double cpu = 0;
};

double processorSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& f) {
    return ((static_cast<u64>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

start_sample timeStart(const std::string& exe, const std::string& args, const std::string& folder,
                       const std::string& titlePart) {
  start_sample out;
  std::string cmd = "\"" + exe + "\"" + (args.empty() ? std::string() : " " + args);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  const double t0 = now();
  if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    std::printf("cannot start %s (error %lu)\n", exe.c_str(), GetLastError());
    return out;
  }
  HWND shown = nullptr;
  // Idle first: a program that is still starting is not asked about its
  // windows, so the polling below does not compete with it for Wine's
  // server (every question about another process's window goes there).
  WaitForInputIdle(pi.hProcess, 60000);
  while (now() - t0 < 60) {
    search s{pi.dwProcessId, titlePart, nullptr};
    EnumWindows(findShown, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      DWORD_PTR r = 0;
      if (SendMessageTimeoutA(s.found, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &r)) {
        out.wall = now() - t0;
        out.cpu = processorSeconds(pi.hProcess);
        shown = s.found;
      }
      break;
    }
    if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) break;
  }
  if (shown) PostMessageA(shown, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return out;
}

// The aim for the start with no model, in times the trivial window's start.
constexpr double kStartAim = 2.0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string fileNameOf(const std::string& path) {
  const size_t s = path.find_last_of("\\/");
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: bench_start VANDRAKE_EXE TRIVIAL_EXE WORK_FOLDER [RUNS] [MODEL] [OTHER_EXE]\n");
    return 2;
  }
  const std::string source = argv[1], trivialSource = argv[2];
  std::string folder = argv[3];
  if (folder.back() != '\\' && folder.back() != '/') folder += "\\";
  const int nRuns = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
  CreateDirectoryA(folder.c_str(), nullptr);

  const std::string exe = folder + "vandrake.exe", trivial = folder + "trivial_window.exe";
  if (!CopyFileA(source.c_str(), exe.c_str(), FALSE) || !CopyFileA(trivialSource.c_str(), trivial.c_str(), FALSE)) {
    std::printf("cannot copy the programs into %s\n", folder.c_str());
    return 1;
  }
  std::string other;
  if (argc > 6) {
    CreateDirectoryA((folder + "other").c_str(), nullptr);
    other = folder + "other\\vandrake.exe";
    if (!CopyFileA(argv[6], other.c_str(), FALSE)) {
      std::printf("cannot copy %s\n", argv[6]);
      return 1;
    }
  }
  std::string model = argc > 5 ? argv[5] : std::string();
  if (model.empty()) {
    model = folder + "standin_v8.rigid_model_v2";
    const std::vector<u8> bytes = vbench::buildStandInModel();
    std::ofstream(model, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  WIN32_FILE_ATTRIBUTE_DATA attr{};
  GetFileAttributesExA(model.c_str(), GetFileExInfoStandard, &attr);
  const double kb = attr.nFileSizeLow / 1024.0;

  // No first-run notice, no data folders: what a start with a model adds is
  // the model alone.
  const std::string config = "first_time = \"no\";\r\n\r\n";
  const std::string title = "RMV2: [" + fileNameOf(model) + "]";
  struct series {
    std::vector<double> wall, cpu;
    void add(const start_sample& x) {
      wall.push_back(x.wall);
      cpu.push_back(x.cpu);
    }
  } trivialStarts, emptyStarts, modelStarts, otherEmptyStarts, otherStarts;
  std::vector<double> added, addedCpu, addedOther;  // model minus no model, round by round
  std::vector<double> ratios;                        // no model over the trivial window, round by round
  for (int r = -1; r < nRuns; ++r) {
    std::ofstream(folder + "config.cfg", std::ios::binary) << config;
    const start_sample a = timeStart(trivial, "", folder, "Trivial window");
    std::ofstream(folder + "config.cfg", std::ios::binary) << config;
    const start_sample b = timeStart(exe, "", folder, "");
    std::ofstream(folder + "config.cfg", std::ios::binary) << config;
    const start_sample c = timeStart(exe, "\"" + model + "\"", folder, title);
    start_sample oe, o;
    oe.wall = o.wall = 0;
    if (!other.empty()) {
      std::ofstream(folder + "other\\config.cfg", std::ios::binary) << config;
      oe = timeStart(other, "", folder + "other\\", "");
      std::ofstream(folder + "other\\config.cfg", std::ios::binary) << config;
      o = timeStart(other, "\"" + model + "\"", folder + "other\\", title);
    }
    if (a.wall < 0 || b.wall < 0 || c.wall < 0 || oe.wall < 0 || o.wall < 0) {
      std::printf("a start did not show its window (trivial %.3f, no model %.3f, model %.3f)\n", a.wall, b.wall,
                  c.wall);
      return 1;
    }
    if (r < 0) continue;
    trivialStarts.add(a);
    emptyStarts.add(b);
    modelStarts.add(c);
    otherEmptyStarts.add(oe);
    otherStarts.add(o);
    added.push_back(c.wall - b.wall);
    ratios.push_back(b.wall / a.wall);
    addedCpu.push_back(c.cpu - b.cpu);
    addedOther.push_back(o.wall - b.wall);
  }

  auto spread = [](const std::vector<double>& v) {
    return std::to_string(static_cast<int>(*std::min_element(v.begin(), v.end()) * 1e3)) + "-" +
           std::to_string(static_cast<int>(*std::max_element(v.begin(), v.end()) * 1e3)) + " ms";
  };
  const double mt = median(trivialStarts.wall);
  std::printf("start until the main window is shown and answers, median of %d rounds (spread; processor time of "
              "the program):\n",
              nRuns);
  auto line = [&](const char* name, const series& x) {
    const double m = median(x.wall);
    std::printf("  %-22s %7.0f ms  (%s)  %.2f times the trivial window  (processor %.0f ms)\n", name, m * 1e3,
                spread(x.wall).c_str(), m / mt, median(x.cpu) * 1e3);
  };
  line("trivial window:", trivialStarts);
  line("vandrake, no model:", emptyStarts);
  line("vandrake, with model:", modelStarts);
  if (!other.empty()) {
    line("other build, no model:", otherEmptyStarts);
    line("other build, model:", otherStarts);
    std::printf("  other build beside this one: %+.0f ms; with the other build the model adds %.0f ms to this "
                "build's start with no model\n",
                (median(otherStarts.wall) - median(modelStarts.wall)) * 1e3, median(addedOther) * 1e3);
  }
  std::printf("  model: %s, %.0f KB\n", fileNameOf(model).c_str(), kb);
  // The start with no model against the trivial window (the anchor): the
  // ratio of the medians, and the median of the rounds' own ratios (the two
  // starts of a round run back to back, under much the same load).
  const double ratio = median(emptyStarts.wall) / mt, roundRatio = median(ratios);
  std::printf("RESULT start_ratio %.2f\n", ratio);
  std::printf("RESULT start_ratio_rounds %.2f\n", roundRatio);
  std::printf("the start with no model takes %.2f times the trivial window's start (%.2f round by round); aim: %.0f "
              "times or less: %s\n",
              ratio, roundRatio, kStartAim, ratio <= kStartAim ? "AIM MET" : "below the aim");
  // Each round's difference, started back to back, then their median: the
  // load of a shared machine changes less within a round than across rounds.
  const double extra = median(added);
  std::printf("RESULT model_adds %.3f\n", extra);
  std::printf("RESULT model_adds_cpu %.3f\n", median(addedCpu));
  std::printf("the model adds %.0f ms (median of the rounds' differences; processor time %.0f ms) to the start with "
              "no model (anchor) = %.2f times the trivial window's start; aim: +250 ms: %s\n",
              extra * 1e3, median(addedCpu) * 1e3, extra / mt, extra <= 0.25 ? "AIM MET" : "below the aim");
  return 0;
}
