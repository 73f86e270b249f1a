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
// Bitmaps of the variant tree (its normal list also uses IDB_MENU_OPEN).
#define IDB_VMD_SECOND_A 127         // second image list
#define IDB_VMD_ITEM 232             // plain item
#define IDB_VMD_DEFINITION 238       // nested definition
#define IDB_VMD_SECOND_B 245         // second image list
#define IDB_VMD_SLOT_ATTACH 246      // slot with an attachment point
#define IDB_VMD_SLOT 247             // slot
#define IDB_VMD_MESH 249             // mesh
// Items of the animation player (template IDD_PLAYBACK).
#define IDC_PLAYER_PLAY_SPACE 1040   // the button the player's Space key clicks
#define IDC_PLAYER_STEP_FORWARD 1041
#define IDC_PLAYER_EXPORT 1042
#define IDC_PLAYER_LOAD 1043
#define IDC_PLAYER_LAST 1045
#define IDC_PLAYER_STEP_BACK 1046
#define IDC_PLAYER_FIRST 1047
#define IDC_PLAYER_PLAY 1048
#define IDC_PLAYER_PROGRESS 1051
#define IDC_PLAYER_ANIMATIONS 1083
#define IDC_PLAYER_SKELETONS 1101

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
