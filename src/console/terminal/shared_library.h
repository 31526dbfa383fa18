#pragma once
// Libraries that one feature of the game needs and the rest of it does not
// (the sound card's, the console mouse server's), loaded at the feature's
// first use, so a game that never uses the feature never maps them. A library
// that is missing, or lacks a name the game uses, counts as not there: the
// feature then behaves as it does without its device.

namespace vornakel {

// Loads the library `file_name` (a name the dynamic loader searches for, such
// as "libasound.so.2"), every reference in it resolved at once; nullptr when
// it is not there or does not load. A loaded library stays for the whole run.
void* shared_library_load(const char* file_name);

// The address of the function or variable `name` in `library`, or nullptr.
void* shared_library_symbol(void* library, const char* name);

// Points `entry` at `name` in `library`: false, with `entry` null, when it is missing.
template <typename T>
bool shared_library_bind(void* library, T*& entry, const char* name) {
  entry = reinterpret_cast<T*>(shared_library_symbol(library, name));
  return entry != nullptr;
}

}  // namespace vornakel
