#pragma once
// The process classes and the program entry: WinMain prepares the process,
// calls the process object's start-up hooks and runs the message loop.
#include <string>
#include <windows.h>
#include "foundation/base.h"
#include "gui/frame_window.h"
#include "gui/window.h"

class thread_class;

class main_process : public base {
public:
  // Registers this object as the process object.
  main_process();
  ~main_process() override;

  virtual int init() { return 0; }
  virtual int preInitInstance() { return 0; }
  virtual int initInstance() { return 0; }
  virtual unsigned exitInstance(unsigned code) { return code; }
  virtual int reserved5() { return 0; }
  // Called by the polling loop whenever it finds the queue empty, before it
  // waits for the next message.
  virtual void onIdle() {}
  virtual unsigned onLoopError(unsigned code) { return 0xFFFFFFFF; }

  static main_process* sm_poProcess;
};

class app : public main_process {
public:
  app() = default;
  ~app() override = default;
  // Creates the frame window "Test window".
  int initInstance() override;
  frame_window m_oFrame;
};

extern char* g_pszCmdLine;
// The command line after the program's name, in UTF-8.
extern std::string g_strCmdLine;
extern std::string g_strCmdLinePath;
extern HACCEL g_hAccelTable;

// Runs the message loop until WM_QUIT; returns its exit code.
int runMessageLoop();

// What follows the program's name in a whole command line, with the blanks
// between them skipped: the part the runtime hands WinMain.
std::wstring commandLineTail(const wchar_t* line);
// WinMain's command line in UTF-8. The runtime's narrow copy of the
// process's own command line has lost every character outside the code
// page, so when lpCmdLine is that copy the UTF-16 original is read instead.
std::string commandLineText(const char* lpCmdLine);
