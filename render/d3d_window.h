#pragma once
// The 3D view: a top-level window that owns a Direct3D 11 device with its swap
// chain, states and shaders, the drawables of the opened model, its skeleton
// and a variant, the cube maps, a texture set, the animation player and the
// variant tree. A render thread "Draw" draws frames while the view is open.
//
// Threads: the user-interface thread opens the view, handles input and
// changes what it draws; the render thread draws; the close helper releases.
// Every frame holds the frame lock, and so does every change to GPU objects
// and drawables: the view's own operations below take it inside, so nothing
// is rebuilt while a frame uses it. Other classes call those operations and
// never take the lock or change the drawables themselves.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <d3d11.h>
#include <dxgi1_2.h>
#include "foundation/thread_class.h"
#include "gui/window.h"
#include "render/d3d_drawable.h"
#include "render/drawable_cube.h"
#include "render/render_constants.h"
#include "render/render_variant.h"
#include "render/rigid_model.h"
#include "render/skeleton.h"
#include "render/textures_rmv2.h"
#include "render/vmd_tree_view.h"

class rmv2_file;
class pack_file_node;
class playback_box;

constexpr int D3D_VIEW_WIDTH = 1280;
constexpr int D3D_VIEW_HEIGHT = 720;
constexpr u32 D3D_MODEL_COUNT = 11;
constexpr u32 D3D_TEXTURE_SLOTS = 8;
constexpr u32 D3D_SKELETON_BUFFER_ENTRIES = 20000;

class d3d_window : public window {
public:
  d3d_window();
  ~d3d_window() override;

  // --- toolkit slots
  LRESULT onSize(unsigned type, int width, int height) override { return defProc(); }
  bool onCreated() override;
  bool onInitHandlers() override;
  LRESULT onLButtonDblClk(unsigned keys, int x, int y) override;
  LRESULT onKeyDown(unsigned key, unsigned flags) override;
  LRESULT onMouseWheel(int delta, unsigned keys, int x, int y) override;
  LRESULT onMouseMove(unsigned keys, int x, int y) override;
  LRESULT onLButtonDown(unsigned keys, int x, int y) override;
  LRESULT onLButtonUp(unsigned keys, int x, int y) override;
  LRESULT onRButtonDown(unsigned keys, int x, int y) override;
  LRESULT onRButtonUp(unsigned keys, int x, int y) override;
  LRESULT onMButtonDown(unsigned keys, int x, int y) override;
  LRESULT onMButtonUp(unsigned keys, int x, int y) override;
  LRESULT processSize(unsigned type, int width, int height) override;
  // WM_CLOSE, and how the main window closes the view: the first call starts
  // the close helper; once it has released everything, the window goes.
  LRESULT processClose() override;

  // --- the view's own slots
  virtual HRESULT loadMesh(rmv2_file* poModel);
  virtual HRESULT createShaders();
  virtual HRESULT createRasterizerStates();
  virtual HRESULT createSamplers();
  // The device rasterises on the processor: samplers without anisotropy.
  bool m_bSoftwareRenderer = false;
  virtual int updateAnimation();
  // Per-group texture views of the shown model's first LOD (types normal,
  // diffuse, specular, mask and gloss) into m_vecGroupTextures: from DDS files
  // in the model's folder (narrow or wide paths), or from the archive entries
  // m_oTextures.findTexture gives. Each answers the number of views made.
  virtual u32 loadTextures();
  virtual u32 loadTexturesW();
  virtual u32 loadCachedTextures();
  // Advances the animated skeleton and rewrites the vertices of the buffers
  // in m_vecSkinnedBuffers (one per group of the first LOD) skinned on the CPU.
  virtual void updateSkinnedModel();

  // --- lifecycle
  // Opens the view under parent with model (may be null). False, after a
  // message and with the view closed again, when a graphics object cannot be
  // made; false at once while another opening runs.
  bool GFXinit(window* poParent, rmv2_file* poModel);
  // Releases every graphics object; clears g_bRenderLoop.
  int releaseGFX();
  // Body of the render thread.
  void renderThread(thread_class* poThread);
  // Waits until the renderer has drawn the frame presented last (true),
  // taking the frame lock only to ask, so that the user-interface thread
  // gets it meanwhile. False when poThread is asked to stop or
  // m_nFrameDrawnMilliseconds have passed: a renderer that never finishes
  // the frame holds neither the drawing thread nor the close for good.
  bool waitFrameDrawn(thread_class* poThread);
  static constexpr DWORD kFrameDrawnMilliseconds = 2000;
  DWORD m_nFrameDrawnMilliseconds = kFrameDrawnMilliseconds;
  // How long the close helper and the view's end wait for a thread of the
  // view to stop before they give up on it (what it uses is then kept).
  static constexpr DWORD kThreadStopMilliseconds = 5000;
  // The exit code of a program ended because a thread of the view did not
  // stop at the end of the run (the normal end gives 4).
  static constexpr UINT kStuckThreadExitCode = 5;
  // The frame lock: held by the render thread for each frame and by the
  // view's operations while they change what the frames use. The render
  // thread waits for it as long as it takes. Every other thread waits
  // kFrameLockMilliseconds at most, taking the messages other threads send
  // it meanwhile (a frame in flight may wait for the window's thread,
  // presenting to its window, while holding the lock); once such a wait has
  // given up, the next ones only try until the render thread has let the
  // lock go. A frame that never ends (a Present that does not return) so
  // holds no tick, model or close for good: the answer then does not own
  // the lock (owns_lock() false), and the caller gives up what it was doing.
  // A slow frame is no such frame: on a busy machine the first frames after
  // the opening, which take the textures to a software renderer, can take
  // over 5 s.
  std::unique_lock<std::recursive_mutex> lockFrame();
  static constexpr DWORD kFrameLockMilliseconds = 30000;

  // --- what the view draws
  // Each of these is called on the user-interface thread (never on the
  // render thread) and takes the frame lock inside: the change lands between
  // two frames. They may be called while the view is closed.
  //
  // The model shown (null: none); the main window's step when a model is
  // opened. Rebuilds the drawn model when it has the skeleton id of the one
  // built before, else empties the view. Nothing else changes: the camera,
  // the animation and the player stay as they are. True when the view shows
  // the model.
  bool setModel(rmv2_file* poModel);
  // Releases the meshes and forgets the model if the view shows it; the main
  // window calls it before it deletes a model.
  void forgetModel(rmv2_file* poModel);
  // The skeleton id the player searches for: the variant tree's, else the
  // shown model's ("" for none).
  std::string getSkeletonId();
  // The frames of the animation loaded by loadSkeletonAndAnimation (0: none).
  u32 getAnimationFrameCount();
  // The player's buttons: play or pause (the button shows the state), and one
  // frame forward or back.
  void playPause(window* poButton);
  void stepAnimation(bool bForward);
  // A ticked variant item: builds its model (the payload's model path and
  // materials) from the archives with the view's device, every vertex bound
  // to nAttachBone (-1: the model's own skinning), and draws it with the other
  // ticked models. False, with the reason in getLastError(), when the view is
  // not open, the model cannot be read or a group lacks its diffuse or normal
  // texture; the payload then holds no model.
  bool addVariantModel(vmd_node_info* poPayload, int nAttachBone);
  // An unticked item: its model is no longer drawn and its meshes are freed.
  void removeVariantModel(vmd_node_info* poPayload);
  // Every variant model goes (before a new definition is read).
  void clearVariantModels();
  // The folder given to every texture slot that gets no folder of its own.
  void setDefaultTexturePath(const std::string& strFolder);
  // Eight empty texture slots.
  void clearTextureSlots();
  // Waits until the close helper has finished and the window is gone (true),
  // or the time is up (false). Runs the window's last step itself, so it also
  // works when no message loop runs.
  bool waitClosed(DWORD nMilliseconds);

  // --- device, swap chain, states
  HRESULT createDevice();
  HRESULT createDepthStencil();
  bool resizeSwapChain();
  HRESULT createPixelShaderFromResource(ID3D11Device* poDevice, ID3D11PixelShader** ppShader, u16 id,
                                        u32* pSize = nullptr, const u8** ppBytes = nullptr);
  HRESULT createVertexShaderFromResource(ID3D11Device* poDevice, ID3D11VertexShader** ppShader, u16 id,
                                         u32* pSize = nullptr, const u8** ppBytes = nullptr);

  // --- frame
  // Draws and presents a frame; false when it drew none. The drawing loop
  // ends the frame for the present guard once the renderer has drawn it.
  bool renderFrame();
  void updateScene();
  // Loads a skeleton and an animation from two archive entries (the player's
  // choice; takes the frame lock). The view keeps no entry afterwards. True
  // when both were read; false, with the reason as the last error, when the
  // view is not open or an entry cannot be opened or read (a skeleton that
  // cannot be read gets no animation).
  bool loadSkeletonAndAnimation(const std::string& strSkeletonPath, const std::string& strAnimationPath,
                                pack_file_node* poSkeletonEntry, pack_file_node* poAnimationEntry);
  // Draws one frame into the back buffer under the frame lock and copies it
  // out as 0xAARRGGBB pixels, top row first. False while the view is closed.
  bool captureFrame(std::vector<u32>& vecPixels, u32& nWidth, u32& nHeight);

  // --- input
  void toggleFullscreen();

  // --- textures
  // Sets preview slot nSlot (0-7; takes the frame lock). True when name or
  // path is not empty.
  bool setTextureSlot(u32 nSlot, std::string strName, std::string strPath);

  // --- camera and input (see the input handlers)
  f32 m_fZoom = 0;
  f32 m_fYaw = DirectX::XM_PI;
  f32 m_fPitchStart = 0;
  f32 m_fPitch = 0;
  f32 m_fYawStart = 0;
  f32 m_fRoll = 0;
  f32 m_fPanX = 0;
  f32 m_fPanY = 0;
  f32 m_fPanStartX = 0;
  f32 m_fPanStartY = 0;
  f32 m_fEyeOffsetZ = 0;
  f32 m_fEnvRotation = 0;

  // --- state flags (read by the render thread)
  std::atomic<bool> m_bInitializing{false};
  // Set by processSize on the user-interface thread; the render thread takes
  // it (exchange) before it resizes, so a resize arriving meanwhile is kept.
  std::atomic<bool> m_bResizePending{true};
  // The swap chain could not follow a resize: no more frames; the window's
  // thread shows why once and closes the view.
  std::atomic<bool> m_bGraphicsFailed{false};
  std::string m_strGraphicsFailure;  // why, under the frame lock
  // The client size the swap chain, the depth buffer and the projection use,
  // written by whoever (re)makes them. The toolkit's m_nWidth and m_nHeight
  // hold the window's outer size and are written by the window's thread.
  std::atomic<i32> m_nClientWidth{D3D_VIEW_WIDTH};
  std::atomic<i32> m_nClientHeight{D3D_VIEW_HEIGHT};
  std::atomic<bool> m_bReady{true};
  std::atomic<bool> m_bMissedFrame{false};
  std::atomic<u32> m_nFrameCount{0};  // frames presented since the view opened
  std::atomic<bool> m_bClosed{false};
  std::atomic<bool> m_bDrawSkeleton{true};
  std::atomic<bool> m_bAlternateShader{false};
  bool m_bFullscreen = false;
  RECT m_rcSavedWindow{};
  LONG_PTR m_nSavedStyle = 0;

  vmd_tree_view m_oTree;
  std::vector<texture_info> m_vecTextureSlots;
  std::string m_strDefaultTexturePath;
  u32 m_nSampleCount = 8;
  u32 m_nSampleQuality = 0;

  // --- device objects (null while the view is closed)
  com_ptr<ID3D11Device> m_spoDevice;
  com_ptr<ID3D11DeviceContext> m_spoContext;
  com_ptr<IDXGISwapChain1> m_spoSwapChain;
  com_ptr<ID3D11RenderTargetView> m_spoRenderTarget;
  com_ptr<ID3D11Texture2D> m_spoDepthTexture;
  com_ptr<ID3D11DepthStencilView> m_spoDepthView;
  com_ptr<ID3D11DepthStencilState> m_spoDepthState;
  com_ptr<ID3D11BlendState> m_spoBlendState;
  com_ptr<ID3D11RasterizerState> m_spoRasterizerSolid;
  com_ptr<ID3D11SamplerState> m_aSamplers[5];
  com_ptr<ID3D11VertexShader> m_spoModelVertexShader;
  com_ptr<ID3D11VertexShader> m_spoLineVertexShader;
  com_ptr<ID3D11PixelShader> m_spoPbrPixelShader;
  com_ptr<ID3D11PixelShader> m_spoIrradiancePixelShader;
  com_ptr<ID3D11PixelShader> m_spoLinePixelShader;
  const u8* m_pModelVertexShaderCode = nullptr;  // resource bytes, not owned
  u32 m_nModelVertexShaderSize = 0;
  const u8* m_pLineVertexShaderCode = nullptr;
  u32 m_nLineVertexShaderSize = 0;
  com_ptr<ID3D11InputLayout> m_spoModelLayout;
  com_ptr<ID3D11InputLayout> m_spoLineLayout;
  com_ptr<ID3D11Resource> m_spoLookupTexture;
  com_ptr<ID3D11ShaderResourceView> m_spoLookupView;
  com_ptr<ID3D11Buffer> m_spoMVPBuffer;
  com_ptr<ID3D11Buffer> m_spoLightBuffer;
  // The skinning matrices as rows for the model vertex shader (t0), made
  // from g_oMVPConstants each frame (fillSkinningRows): the shader compiler
  // here copies a constant array indexed at run time whole for every vertex.
  com_ptr<ID3D11Buffer> m_spoBoneRows;
  std::array<DirectX::XMFLOAT4, SKINNING_ROWS_PER_BONE * MAX_BONE_MATRICES> m_aSkinningRows;
  com_ptr<ID3D11ShaderResourceView> m_spoBoneRowsView;
  // Signalled when the frame presented last has been drawn: the render
  // thread waits for it before the next frame, without holding the frame lock.
  com_ptr<ID3D11Query> m_spoFrameDone;
  // Whether the renderer has drawn the frame presented last (under the frame
  // lock; true with nothing to wait for): m_fnFrameDrawn's answer when set,
  // else the frame query's.
  bool isFrameDrawn();
  // Stands in for the frame query (tests make a renderer that never finishes
  // a frame with it). Set only while the view is closed.
  std::function<bool()> m_fnFrameDrawn;
  // The swap chain's factory. It owns a hidden window that it makes on the
  // thread that makes the swap chain (the window's): it is released there,
  // where that window can be destroyed, after the close helper released the
  // rest.
  com_ptr<IDXGIFactory2> m_spoFactory;
  D3D11_VIEWPORT m_oViewport{};
  // Per-group texture views made by the texture loaders: normal, diffuse,
  // specular, mask, gloss.
  std::vector<std::array<com_ptr<ID3D11ShaderResourceView>, 5>> m_vecGroupTextures;
  // Dynamic vertex buffers of model_vertex per group for CPU skinning.
  std::vector<com_ptr<ID3D11Buffer>> m_vecSkinnedBuffers;

  skeleton m_oBindPose;
  skeleton m_oAnimSkeleton;

  i32 m_nLastMouseX = -1;
  i32 m_nLastMouseY = -1;
  f32 m_fLightX = 0;
  f32 m_fLightY = 0;
  HCURSOR m_hDragCursor = nullptr;
  HCURSOR m_hSavedCursor = nullptr;

  drawable_cube m_oEnvCube;
  drawable_cube m_oIrradianceCube;
  rigid_model m_aModels[D3D_MODEL_COUNT];
  d3d_drawable_geometry m_oGeometry;  // held, never filled or drawn
  render_variant m_oVariant;
  playback_box* m_poPlaybackBox = nullptr;  // owned; made when the view opens
  textures_rmv2 m_oTextures;
  std::atomic<bool> m_bOpen{false};
  rmv2_file* m_poRMV2File = nullptr;  // not owned (the main window owns it)

  // Posted to the view by the render thread when the swap chain failed.
  static constexpr UINT WM_VIEW_GRAPHICS_FAILED = WM_APP + 0x131;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  // Rebuilds the drawn model from m_poRMV2File (under the frame lock), with
  // the standard pixel shader when every group got its diffuse and normal
  // texture, else with the irradiance shader. True when a model is built.
  bool buildShownModel();
  std::string skeletonIdLocked() const;
  // No animation: the skeletons are not drawn and every bone matrix is the
  // identity again.
  void unloadAnimation();
  void resetBoneMatrices();
  // Shows the failure of a creation step, releases what exists and closes
  // the window; answers false for GFXinit.
  bool failInit(const std::string& strStep, HRESULT hr);
  // GFXinit's phases, in its order: the camera and the flags of a new
  // opening, the window, the graphics objects (under the frame lock, like
  // the rest), the render thread. The last three answer false after failInit.
  void resetViewState(rmv2_file* poModel);
  bool createViewWindow(window* poParent);
  bool createGraphics(rmv2_file* poModel);
  bool createCubeMaps();
  bool startRendering();
  // createDevice's phases, in its order; each answers its first failure.
  HRESULT createDeviceAndContext();
  void chooseSampleCount();
  HRESULT createBlendState();
  HRESULT createSwapChain();
  HRESULT createRenderTarget();
  HRESULT createConstantBuffers();
  HRESULT createBoneRows();
  HRESULT createFrameQuery();
  HRESULT createInputLayouts();
  // releaseGFX's phases, in its order: nothing drawn or bound any more, the
  // objects the frames use, what the drawables were given, the device's own.
  void stopUsingGFX();
  void releaseFrameObjects();
  void detachDrawables();
  void releaseDeviceObjects();
  // Waits until the render thread and the close helper have ended (true),
  // kThreadStopMilliseconds for each at most, answering the messages other
  // threads send to this thread meanwhile.
  bool joinThreads();
  // Waits until oThread's body has returned (true) or nMilliseconds have
  // passed, answering the messages other threads send to this thread
  // meanwhile: the view's threads send to the window's.
  static bool waitThreadEnd(thread_class& oThread, DWORD nMilliseconds);
  // The close helper's body.
  void closeTask(thread_class* poThread, u32, u32);
  void renderThreadBody(thread_class* poThread, u32, u32) { renderThread(poThread); }
  // The window's last step of closing, on the user-interface thread.
  void finishClose();
  // Binds the frame's targets, clears them and draws the drawables.
  void drawScene();
  HRESULT createSkeletonBuffers();
  // A drag from (x, y): the mouse is captured and shows system cursor
  // nCursor until dropCursor puts back the one it replaced.
  void startDrag(int x, int y, WORD nCursor);
  void dropCursor();

  std::recursive_mutex m_oFrameMutex;
  // Threads waiting for the frame lock: the render thread lets them in
  // before it draws the next frame.
  std::atomic<i32> m_nFrameWaiters{0};
  // The render thread's id while it runs (0 otherwise).
  std::atomic<DWORD> m_nDrawingThread{0};
  // Set when a wait for the frame lock gave up; cleared by the render thread
  // each time it lets the lock go.
  std::atomic<bool> m_bFrameLockAbandoned{false};

public:
  // Declared last, so destroyed first: every member the threads use outlives
  // them (the destructor joins them before any member goes, and the thread
  // objects' own destructors join again).
  thread_class m_oRenderThread;
  thread_class m_oCloseThread;
};
