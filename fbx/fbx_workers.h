#pragma once
// Work of the FBX import shared out to threads: the program's threads go
// through thread_class; the native builds of the import (benchmark, fuzzing)
// have their own.
#include <cstddef>
#include <functional>

// Threads the machine runs at once, at most `most` (at least 1).
size_t fbxWorkerCount(size_t most);

// Runs work(0) .. work(parts - 1), part 0 on the calling thread and each
// other on a thread of its own, and returns when every part is done. A part
// whose thread cannot be started runs on the calling thread.
void fbxRunInParallel(size_t parts, const std::function<void(size_t part)>& work);
