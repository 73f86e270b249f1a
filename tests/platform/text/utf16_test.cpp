// The one conversion between UTF-8 and UTF-16: exact both ways for every
// character, U+FFFD (and a false answer) for what is not text, and cuts that
// never split a character.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf16.h"
#include "tests/support/unicode_names.h"

namespace {

// The output starts empty, so the result holds only the converted text; the validity flag is
// optional.
std::u16string toUtf16(const std::string& s, bool* pValid = nullptr) {
  std::u16string out;
  const bool bValid = utf::appendUtf16(s.data(), s.size(), out);
  if (pValid) *pValid = bValid;
  return out;
}

// The mirror of toUtf16, going from UTF-16 to UTF-8.
std::string toUtf8(const std::u16string& s, bool* pValid = nullptr) {
  std::string out;
  const bool bValid = utf::appendUtf8(s.data(), s.size(), out);
  if (pValid) *pValid = bValid;
  return out;
}

TEST(Utf16, EveryCharacterRoundTrips) {
  struct row {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"textures/a.dds", u"textures/a.dds"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xDF\xBF\xE0\xA0\x80", u"\u07FF\u0800"},  // the edges of the two- and three-byte forms
      {"\xE6\xB5\x8B\xE8\xAF\x95", u"\u6D4B\u8BD5"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x8E\x89", u"\U0001F389"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // a NUL inside is a character like any other
  };
  // Each row must convert exactly in both directions, and both calls must report valid input.
  for (const row& r : rows) {
    SCOPED_TRACE(r.utf8);
    bool bValid = false;
    EXPECT_EQ(toUtf16(r.utf8, &bValid), r.utf16);
    EXPECT_TRUE(bValid);
    EXPECT_EQ(toUtf8(r.utf16, &bValid), r.utf8);
    EXPECT_TRUE(bValid);
  }
  // fromSystem of a name's wide form must give its UTF-8 form, and UTF-8 must survive a trip
  // through UTF-16 unchanged.
  for (const auto& n : vtest::kUnicodeNames) {
    EXPECT_EQ(utf::fromSystem(n.m_pszWide), n.m_pszUtf8);
    EXPECT_EQ(toUtf8(toUtf16(n.m_pszUtf8)), n.m_pszUtf8);
  }
}

TEST(Utf16, BytesThatAreNotUtf8BecomeOneReplacementPerBrokenSequence) {
  struct row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead byte F5", "\xF5", u"\uFFFD"},
      {"cut short before the end", "\xE6\xB5z", u"\uFFFDz"},
      {"cut short by the end", "ab\xF0\x9F\x8E", u"ab\uFFFD"},
      {"code-page text", "\xE9t\xE9", u"\uFFFDt\uFFFD"},
  };
  // The flag starts true, so the check shows that the conversion itself cleared it.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bool bValid = true;
    EXPECT_EQ(toUtf16(r.utf8, &bValid), r.utf16);
    EXPECT_FALSE(bValid);
  }
}

TEST(Utf16, ALoneSurrogateBecomesAReplacement) {
  struct row {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } rows[] = {
      {"high then a letter", std::u16string{0xD800, u'a'}, "\xEF\xBF\xBD" "a"},
      {"low alone", std::u16string{u'a', 0xDC00}, "a\xEF\xBF\xBD"},
      {"high at the end", std::u16string{u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
      {"two highs then a low", std::u16string{0xD83C, 0xD83C, 0xDF89}, "\xEF\xBF\xBD\xF0\x9F\x8E\x89"},
  };
  // As above, the flag starts true, so only the conversion can make it false.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bool bValid = true;
    EXPECT_EQ(toUtf8(r.utf16, &bValid), r.utf8);
    EXPECT_FALSE(bValid);
  }
}

TEST(Utf16, CutsKeepWholeCharacters) {
  struct row {
    std::string text;
    size_t nMax;
    size_t nFit;
  } rows8[] = {
      {"abc", 3, 3}, {"abc", 2, 2}, {"a\xC3\xA9", 2, 1}, {"a\xC3\xA9", 3, 3},
      {"\xE6\xB5\x8B\xE8\xAF\x95", 5, 3}, {"\xF0\x9F\x8E\x89z", 3, 0}, {"\xE9\xE9\xE9", 2, 2},
  };
  // The result is the longest prefix of at most nMax bytes that ends on a character boundary. With
  // "a" and then a two-byte e-acute and nMax 2, the answer is 1, because 2 would split the
  // e-acute. Bytes that are not UTF-8 count one each: three E9 bytes with nMax 2 give 2.
  for (const row& r : rows8)
    EXPECT_EQ(utf::utf8FitLength(r.text.data(), r.text.size(), r.nMax), r.nFit) << r.text << " in " << r.nMax;
  const std::u16string pair = u"ab\U0001F389";
  // "ab" plus one surrogate pair is 4 code units. A limit of 3 would split the pair, so the answer
  // falls back to 2.
  EXPECT_EQ(utf::utf16FitLength(pair.data(), pair.size(), 4u), 4u);
  EXPECT_EQ(utf::utf16FitLength(pair.data(), pair.size(), 3u), 2u);
  EXPECT_EQ(utf::utf16FitLength(pair.data(), pair.size(), 2u), 2u);
  const std::u16string lone{u'a', 0xD800, u'b'};
  // A lone high surrogate counts as a unit of its own, so a cut right after it is allowed.
  EXPECT_EQ(utf::utf16FitLength(lone.data(), lone.size(), 2u), 2u);
}

TEST(Utf16, TheSystemFormOfUtf8IsExactAndOtherTextTakesTheCodePage) {
  // toSystem must convert valid UTF-8 exactly to the wide form.
  for (const auto& n : vtest::kUnicodeNames) EXPECT_EQ(utf::toSystem(n.m_pszUtf8), n.m_pszWide);
  // The E9 bytes are not UTF-8, so toSystem must convert them through the ANSI code page.
  const std::string legacy = "c:\\\xE9t\xE9\\";
  wchar_t expected[16] = {};
  // A length of -1 converts the terminating NUL as well; 9 characters and the NUL fit in 16.
  MultiByteToWideChar(CP_ACP, 0, legacy.c_str(), -1, expected, 16);
  EXPECT_EQ(utf::toSystem(legacy), expected);
  // A null pointer gives an empty string.
  EXPECT_EQ(utf::fromSystem(nullptr), "");
}

}  // namespace
