// View benchmark: the 3D view at its default size with a skinned character
// of a game's size and the real version-7 animation playing on its skeleton,
// both read from a mounted mod pack as a user has them: the player finds
// them, the animation is picked in its list and played. No real version-8
// character is at hand, so the model is the generated stand-in of the view's
// tests (tests/render/character_fixture.h: four LODs in vertex formats 3 and
// 4, LOD 0 about 18,000 vertices and 34,000 triangles, skinned to the bones).
//
// Prints the frames per second while it plays and the time from a wheel
// notch to the first frame drawn after the view took it, beside their aims,
// then the same with the animation paused, and the load of the machine (the
// renderer is Wine's software one: it shares the processors with everything
// else that runs); last the time the view takes to close, beside its aim.
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "bench/window_pump.h"
#include "formats/rmv2_file.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "gui/main_process.h"
#include "gui/window.h"
#include "pack/pack_file.h"
#include "render/d3d_window.h"
#include "render/playback_box.h"
#include "resources/resource.h"
#include "tests/pack/pack_builder.h"
#include "tests/render/character_fixture.h"
#include <cstdlib>
#include "tests/support/test_util.h"

namespace {

// The anchor: the animation's own rate (the real walk has 20 frames a
// second); playback that keeps it shows every frame.
constexpr double kAnimationFps = 20.0;
constexpr double kAimFps = 20.0;
constexpr double kAimInputMs = 100.0;
// The view's close, from the request until its window is gone.
constexpr double kAimCloseMs = 1000.0;
// A notch that has not shown after this long counts as missed.
constexpr double kGiveUpSeconds = 10.0;

void quiet(cstr_ref text, cstr_ref) { std::printf("message: %s\n", text.c_str()); }

double now() { return getTimeSeconds(); }

// Takes the waiting messages one at a time, as the program's loop does.
void pumpFor(double seconds) {
  const double end = now() + seconds;
  benchwin::pumpWhile([&] { return now() < end; });
}

// The machine's one-minute load average as Wine shows Linux's, or -1.
double loadAverage() {
  const std::string s = vtest::readFile("Z:\\proc\\loadavg");
  return s.empty() ? -1.0 : std::atof(s.c_str());
}

// Processor seconds this process has used so far, on every thread (the
// software renderer draws on several), or -1.
double processorSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1.0;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<u64>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

struct figures {
  double fps = 0;
  double processorMsPerFrame = 0;
  double inputMedianMs = 0;
  double inputWorstMs = 0;
  u32 inputMissed = 0;
};

// Frames per second over some seconds, then wheel notches one by one: each
// is timed from the moment it is posted until a frame that began after the
// view took it has been drawn.
figures measure(d3d_window& view, double seconds, int notches) {
  figures f;
  pumpFor(0.5);
  const u32 n0 = view.m_nFrameCount;
  const double t0 = now();
  const double c0 = processorSeconds();
  pumpFor(seconds);
  const u32 nFrames = view.m_nFrameCount - n0;
  f.fps = nFrames / (now() - t0);
  if (nFrames > 0 && c0 >= 0) f.processorMsPerFrame = (processorSeconds() - c0) * 1000.0 / nFrames;

  std::vector<double> delays;
  for (int i = 0; i < notches; ++i) {
    const f32 zoomBefore = view.m_fZoom;
    const short delta = i % 2 == 0 ? -120 : 120;
    const double posted = now();
    PostMessageA(view.getHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(640, 360));
    bool bTaken = false;
    u32 nTakenAt = 0;
    double answered = -1;
    while (now() - posted < kGiveUpSeconds) {
      const bool bTook = benchwin::pumpOne();
      if (!bTaken && view.m_fZoom != zoomBefore) {
        bTaken = true;
        nTakenAt = view.m_nFrameCount;
      }
      // The frame in flight when the notch was taken may not show it; the
      // one after does.
      if (bTaken && view.m_nFrameCount >= nTakenAt + 2) {
        answered = now();
        break;
      }
      if (!bTook) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    if (answered < 0) {
      ++f.inputMissed;
      continue;
    }
    delays.push_back((answered - posted) * 1000.0);
    pumpFor(0.1);
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty()) {
    f.inputMedianMs = delays[delays.size() / 2];
    f.inputWorstMs = delays.back();
  }
  return f;
}

void print(const char* what, const figures& f) {
  std::printf("%s\n", what);
  std::printf("  frames per second:        %6.1f          (anchor: the animation's own %.0f frames a second; ratio %.2f;"
              " aim: at least %.0f)  %s\n",
              f.fps, kAnimationFps, f.fps / kAnimationFps, kAimFps, f.fps >= kAimFps ? "ok" : "MISSED");
  std::printf("  processor time per frame: %6.1f ms (every thread of the process; the software renderer draws on all"
              " processors)\n",
              f.processorMsPerFrame);
  std::printf("  wheel notch to frame:     %6.1f ms median, %.1f ms worst  (anchor: one animation frame, %.0f ms;"
              " ratio %.2f; aim: within %.0f ms)  %s\n",
              f.inputMedianMs, f.inputWorstMs, 1000.0 / kAnimationFps, f.inputWorstMs / (1000.0 / kAnimationFps),
              kAimInputMs, f.inputMissed == 0 && f.inputWorstMs <= kAimInputMs ? "ok" : "MISSED");
  if (f.inputMissed) std::printf("  notches without a frame within %.0f s: %u\n", kGiveUpSeconds, f.inputMissed);
}

}  // namespace

int main() {
  setMessageHandler(&quiet);
  // Each line as it comes: a run cut short still shows what it measured.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  benchwin::startWindows("bench_view.exe");
  const std::string dir = benchwin::scratchFolder("vd_bench_view");
  g_oLog.setPath(dir + "log.txt");

  const std::string animPath = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";
  const charfix::character c = charfix::makeCharacter(animPath);
  if (c.model.empty()) {
    std::printf("cannot read %s: %s\n", animPath.c_str(), getLastError().c_str());
    return 1;
  }
  // The mod pack: skeleton, the real animation and the textures.
  packtest::archive mod;
  mod.entries.push_back({"animations\\skeletons\\humanoid01.anim", std::string(c.skeleton.begin(), c.skeleton.end())});
  mod.entries.push_back({"animations\\battle\\humanoid01\\walk.anim", vtest::readFile(animPath)});
  for (const auto& t : c.textures) mod.entries.push_back({t.first, t.second});
  vtest::writeFile(dir + "mod.pack", packtest::build(mod));
  g_oConfig.addValues("data_paths", {dir});
  g_poPackFile = new pack_file;
  if (initVirtualFileSystem() != 1) {
    std::printf("mount failed\n");
    return 1;
  }

  std::unique_ptr<rmv2_file> model(new rmv2_file());
  u8* bytes = new u8[c.model.size()];
  std::copy(c.model.begin(), c.model.end(), bytes);
  if (!model->parseFileFromMemory(bytes, static_cast<u32>(c.model.size()), "character.rigid_model_v2")) {
    std::printf("model does not parse: %s\n", getLastError().c_str());
    return 1;
  }
  std::printf("model: a generated stand-in (no real version-8 character in the fixtures)\n");
  std::printf("character: version %u, %u LODs, LOD 0 %u vertices and %u triangles in %u groups\n",
              model->getVersion(), model->getLodCount(), c.vertexCount, c.triangleCount, model->getGroupCount(0));

  d3d_window view;
  const double tOpen = now();
  if (!view.GFXinit(nullptr, model.get())) {
    std::printf("the view did not open: %s\n", getLastError().c_str());
    return 1;
  }
  std::printf("view opened in %.0f ms, client %dx%d, %u samples per pixel\n", (now() - tOpen) * 1000, view.m_nWidth,
              view.m_nHeight, view.m_nSampleCount);
  {
    // The whole character in view: the camera (at z = -0.7 - zoom, looking
    // along z with a vertical field of 30 degrees) four times as far from
    // the box's centre as a sphere around the box needs. The walk carries
    // the character towards the camera: any closer, it walks into the
    // camera and fills the view with a few huge triangles.
    const f32 hx = (c.box[3] - c.box[0]) / 2, hy = (c.box[4] - c.box[1]) / 2, hz = (c.box[5] - c.box[2]) / 2;
    const f32 radius = std::sqrt(hx * hx + hy * hy + hz * hz);
    const f32 distance = 4 * radius / std::tan(0.5235988f / 2);
    auto lock = view.lockFrame();
    view.m_fPanY = (c.box[1] + c.box[4]) / 2;
    view.m_fZoom = distance - (c.box[2] + c.box[5]) / 2 - 0.7f;
    std::printf("character bounds: x %.2f..%.2f, y %.2f..%.2f, z %.2f..%.2f; camera %.2f from the centre\n", c.box[0],
                c.box[3], c.box[1], c.box[4], c.box[2], c.box[5], distance);
  }
  playback_box* player = view.m_poPlaybackBox;
  if (!player) {
    std::printf("no player\n");
    return 1;
  }
  const double tSearch = now();
  while (!player->listsComplete() && now() - tSearch < 60) pumpFor(0.05);

  // The user picks the animation in the player's list, then plays it.
  for (pack_file_node* node : player->m_vecCompatible)
    if (node->m_strFileName == "walk.anim") player->m_oAnimations.selectItem(node);
  SendMessageA(player->getHWND(), WM_COMMAND, MAKEWPARAM(IDC_PLAYER_ANIMATIONS, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(player->m_oAnimations.getHWND()));
  std::printf("animation picked in the player: %u frames\n", view.getAnimationFrameCount());
  player->m_oPlay.click();
  const double load0 = loadAverage();
  const figures playing = measure(view, 6.0, 8);
  print("skinned character, animation playing:", playing);

  player->m_oPlay.click();
  const figures paused = measure(view, 4.0, 4);
  print("skinned character, animation paused:", paused);
  std::printf("machine load (one-minute average, %u processors): %.1f at the start, %.1f at the end\n",
              benchwin::processorCount(), load0, loadAverage());

  // The close as the render button asks for it, while the animation plays:
  // from the request until the window is gone and the graphics objects are
  // released. Twice, the second time right after opening again.
  player->m_oPlay.click();
  for (int round = 1; round <= 2; ++round) {
    if (round == 2) {
      if (!view.GFXinit(nullptr, model.get())) {
        std::printf("the view did not open again: %s\n", getLastError().c_str());
        return 1;
      }
      pumpFor(1.0);
    }
    const double tClose = now();
    view.processClose();
    const bool bClosed = view.waitClosed(30000);
    const double closeMs = (now() - tClose) * 1000;
    std::printf("view closed in %6.0f ms%s (aim: under %.0f ms; ratio %.2f)\n", closeMs,
                bClosed ? "" : " (NOT closed within 30 s)", kAimCloseMs, closeMs / kAimCloseMs);
  }
  // Where a close's time goes: its steps one by one (the drawing thread
  // stopped, the swap chain released, the rest of the graphics objects
  // released, the window destroyed).
  if (view.GFXinit(nullptr, model.get())) {
    pumpFor(1.0);
    double t = now();
    auto lap = [&t] {
      const double ms = (now() - t) * 1000;
      t = now();
      return ms;
    };
    view.m_bReady = false;
    view.m_oRenderThread.requestStop();
    view.m_oRenderThread.wait(30000);
    const double stopMs = lap();
    double swapMs = 0, releaseMs = 0;
    {
      auto lock = view.lockFrame();
      view.m_spoContext->ClearState();
      view.m_spoContext->Flush();
      lap();
      view.m_spoSwapChain.Reset();
      swapMs = lap();
      view.releaseGFX();
      releaseMs = lap();
    }
    view.m_bClosed = true;
    view.processClose();
    const double windowMs = lap();
    std::printf("a close's steps: drawing stopped %.0f ms, swap chain released %.0f ms, the other graphics objects "
                "released %.0f ms, window destroyed %.0f ms\n",
                stopMs, swapMs, releaseMs, windowMs);
  }
  // A thread of the view that did not stop in time says so in the log.
  {
    const std::string log = vtest::readFile(dir + "log.txt");
    for (const char* what : {"did not stop", "did not close"})
      if (log.find(what) != std::string::npos) std::printf("the log says a thread %s\n", what);
  }
  freeVirtualFileSystem();
  DeleteFileA((dir + "mod.pack").c_str());
  DeleteFileA((dir + "log.txt").c_str());
  RemoveDirectoryA(dir.c_str());
  return 0;
}
