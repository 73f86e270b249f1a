// The main window's tool commands: exports, data folders, FBX to ANIM, bone
// tables, normal maps and the Help windows.
#include "app/main_window.h"

long long main_window::onExportStaticModel(window_message*) { return 0; }
long long main_window::onExportModelSkeletonAnim(window_message*) { return 0; }
long long main_window::onSetupGameFolders(window_message*) { return 0; }
long long main_window::onConvertFbxToAnim(window_message*) { return 0; }
long long main_window::onGenerateBoneTable(window_message*) { return 0; }
long long main_window::onInfoAndCredits(window_message*) { return 0; }
long long main_window::onLegalInfoFbxSdk(window_message*) { return 0; }
long long main_window::onModelSearchButton(window_message*) { return 0; }
long long main_window::onNormalMapToOrange(window_message*) { return 0; }
long long main_window::onNormalMapToBlue(window_message*) { return 0; }
