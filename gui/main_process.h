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
  // Called by the polling loop whenever the queue is empty.
  virtual void onIdle() {}
  virtual unsigned onLoopError(unsigned code) { return 0xFFFFFFFF; }
  // Whether onIdle has work to do right away. When it has none, the polling
  // loop waits for the next message instead of calling onIdle again at once.
  virtual bool hasIdleWork() { return false; }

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
extern std::string g_strCmdLine;
extern std::string g_strCmdLinePath;
extern HACCEL g_hAccelTable;

// Runs the message loop until WM_QUIT; returns its exit code.
int runMessageLoop();
