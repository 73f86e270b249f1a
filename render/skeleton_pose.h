#pragma once
// What a drawn skeleton knows apart from the GPU: its bone tree, the bind pose
// read from a skeleton file, an animation expanded into per-frame bone
// records, the playback clock and the interpolated pose. `skeleton` draws it.
//
// The clock reads the time through m_fnNow (seconds; getTimeSeconds unless a
// caller puts another clock there). The times are kept in double precision:
// the clock counts from the system's start, and after a few days in single
// precision its steps grow past a frame's time.
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "foundation/types.h"
#include "render/skeleton_node.h"

class anim_file;

// An animation as its file holds it: the pose every frame starts from (the
// reference skeleton's bind pose, with the bones the version-7 constant
// tables place), and per frame the values of its tracks. A bone's pose in a
// frame is built when it is asked for, so the memory an animation takes
// follows the bytes of its file, whatever counts the file claims.
class animation {
public:
  virtual ~animation();
  u32 m_nBoneCount = 0;
  u32 m_nFrameCount = 0;
  u32 m_nRotationTrackCount = 0;
  u32 m_nTranslationTrackCount = 0;
  f32 m_fFramesPerSecond = 0.0f;
  f32 m_fDuration = 0.0f;  // the file's end time, seconds
  std::string m_strName;

  // One record per bone: name, index, parent and the pose before the tracks.
  std::vector<bone_record> m_vecBase;
  // Per bone: the track that moves it, -1 for none.
  std::vector<i32> m_vecTranslationTrack;
  std::vector<i32> m_vecRotationTrack;
  // Track values, frame after frame: [frame x track count + track].
  std::vector<DirectX::XMFLOAT4> m_vecTranslations;  // w = 0
  std::vector<DirectX::XMFLOAT4> m_vecRotations;     // x, y, z, w

  // Bone b's local translation and rotation in frame f (f and b in range).
  void getBone(u32 f, u32 b, DirectX::XMFLOAT4& t, DirectX::XMFLOAT4& q) const;
  // The records of frame f (f in range).
  void getFrame(u32 f, std::vector<bone_record>& out) const;
};

// Fills oAnim with the animation held by oFile (read by
// anim_file::loadAnimation), starting each bone from the bind pose of
// oReference (read by anim_file::loadSkeleton). A bone's track values come
// through the file's maps: a value below 9000 is a track index, 10000 + k is
// entry k of the version-7 constant tables, anything else keeps the bind pose.
// False, with the reason in getLastError(), when a map names a track or a
// table entry that the file does not hold, or the file's tables do not hold
// the frames its counts claim.
bool buildAnimationFrames(const anim_file& oFile, const anim_file& oReference, animation& oAnim);

class skeleton_pose {
public:
  enum : u32 { STATE_PLAYING = 1, STATE_PAUSED = 2 };

  skeleton_pose();
  virtual ~skeleton_pose();
  skeleton_pose(const skeleton_pose&) = delete;
  skeleton_pose& operator=(const skeleton_pose&) = delete;

  // New empty root and animation under name; a new own file; the timer
  // frequency read again. True.
  bool create(cstr_ref name);
  // Reads the skeleton from path, or from the file already opened on the own
  // file when path is empty; loaded either way. False when the read failed,
  // with the reason in getLastError().
  bool loadSkeleton(cstr_ref path);
  // Reads the animation from the file opened on the own file and expands it
  // against the reference skeleton's bind pose. False, with the reason in
  // getLastError(), when the file cannot be read or has no frame.
  bool loadAnimation();
  // Rebuilds the bone records and the node tree from the own file's bone table.
  void buildNodes();
  // World transforms from the root down, then the bone lines and cubes.
  void update();
  // Advances the playback clock: frame index and fraction at the current
  // time. Playing, the time runs from the start time and starts again at the
  // end; paused, the time is the offset the steps move. Only a time inside
  // the animation changes the frame.
  void advanceClock();
  // The pose between the current frame and the next one (the last frame
  // blends towards the first).
  void interpolateFrame();
  // Toggles playing and paused; the new state, or 0 when in neither. Play
  // after a pause starts the animation again from its beginning.
  u32 togglePlayPause();
  // One frame time on the offset; past frame count x frame time it is 0.
  void stepForward();
  // One frame time off the offset; at 0 or below it is frame count x frame time.
  void stepBack();

  // Called by advanceClock with the frame it shows.
  virtual void onFrameShown(u64 nFrame) {}

  // The skeleton's own file (always owned); the reference's file is only read.
  anim_file* getFile() const { return m_poAnimFile.get(); }
  skeleton_node* getRoot() const { return m_poRoot.get(); }
  animation* getAnimation() const { return m_poAnimation.get(); }

  std::string m_strName;
  skeleton_pose* m_poReference = nullptr;
  std::vector<bone_record> m_vecBones;  // the skeleton's own records
  const anim_file* m_poReferenceFile = nullptr;  // the reference's own file
  bool m_bFilesShared = false;                   // set while a reference gives the bind pose

  f32 m_fFrameFraction = 0.0f;
  u64 m_nFrameIndex = 0;
  f64 m_fFrameTime = 0.0;
  f64 m_fStartTime = 0.0;
  f64 m_fAnimationTime = 0.0;
  f64 m_fTimeOffset = 0.0;
  u32 m_nState = STATE_PLAYING;

  u32 m_nPoseBoneCount = 0;
  std::vector<bone_record> m_vecPose;  // written by interpolateFrame
  u8 m_bLoaded = 0;

  std::function<f64()> m_fnNow;

  // The skeleton's own file: a skeleton or an animation (owned).
  std::unique_ptr<anim_file> m_poAnimFile;

protected:
  std::unique_ptr<skeleton_node> m_poRoot;
  std::unique_ptr<animation> m_poAnimation;
};
