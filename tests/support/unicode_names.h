#pragma once
// Names outside the Western code page for the tests of paths and texts: each
// as UTF-8 (as the program keeps it) and as UTF-16 (as it must reach the
// system). The first two are the model folder and the model name of the
// end-to-end tests; the last needs a surrogate pair in UTF-16.
namespace vtest {

struct unicode_name {
  const char* m_pszUtf8;
  const wchar_t* m_pszWide;
};

inline constexpr unicode_name kUnicodeNames[] = {
    {"M\xC3\xB6" "del ordner \xC3\xA9", L"M\u00F6del ordner \u00E9"},
    {"Karl Fr\xC3\xA4nz \xC3\xBC \xE6\xB5\x8B\xE8\xAF\x95", L"Karl Fr\u00E4nz \u00FC \u6D4B\u8BD5"},
    {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xD0\xBA\xD0\xB8\xD1\x80",
     L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u043A\u0438\u0440"},
    {"emoji \xF0\x9F\x8E\x89", L"emoji \U0001F389"},
};

// The end-to-end tests' model folder and file name.
inline constexpr const char* kUnicodeFolder = "M\xC3\xB6" "del ordner \xC3\xA9";
inline constexpr const char* kUnicodeModel = "Karl Fr\xC3\xA4nz \xC3\xBC \xE6\xB5\x8B\xE8\xAF\x95.rigid_model_v2";

}  // namespace vtest
