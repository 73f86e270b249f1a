#pragma once
// Every resource id of the program, in one place. Subsystem fragments of the
// resource script include this file.
