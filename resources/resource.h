#pragma once
// Every resource id of the program, in one place. Subsystem fragments of the
// resource script include this file.

// --- window toolkit
#define IDI_VANDRAKE 109             // icon of the window class "DEFAULT_WINDOW_CLASS"
#define IDR_MAIN_ACCELERATORS 136    // accelerators of the polling message loop
#define IDB_MENU_OPEN 235            // check-mark bitmap of the File > Open item

// --- 3D view and renderer
#define IDD_PLAYBACK 2               // animation player dialog
#define IDD_PLAYBACK_ALT 213         // animation player dialog, alternative template
#define IDR_CUBE_HLSL 4              // HLSL source of the cube
#define IDR_CUBE_HLSL_2 203          // second HLSL source of the cube
#define IDR_SHADER_104 104           // compiled shader objects of the view
#define IDR_SHADER_159 159
#define IDR_SHADER_222 222
#define IDR_SHADER_223 223
#define IDR_SHADER_254 254
#define IDR_DDS_251 251              // DDS images of the cube maps
#define IDR_DDS_252 252
#define IDR_DDS_253 253

// --- application
#define IDI_RENDER_BUTTON 5          // 16 x 16 icon on the 3D view button
#define IDR_ABOUT_TEXT 161           // the About text
#define IDD_EXPORT 162               // batch export dialog
#define IDD_FILE_INFO 169            // file-information child dialog
#define IDD_MODEL_SEARCH 171         // model-search dialog "Model Loading Window"
#define IDD_DATA_FOLDERS 180         // data-folder settings dialog
#define IDD_CACHE 197                // cache dialog "Making cache files"
#define IDD_GROUP_TOOL 204           // one texture line of the group tool window
#define IDD_FBX_TO_ANIM 207          // FBX to ANIM dialog

// Fixed command ids of the main menu that the accelerators above reach.
#define ID_FILE_EXIT 10003
#define ID_FILE_OPEN 10004
#define ID_FILE_SAVE 10005
#define ID_FILE_RESET 10006
