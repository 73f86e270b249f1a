#pragma once
// Getter/setter pairs through which a window's state reads and writes as
// properties.
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

template <typename T>
struct property {
  std::function<T()> m_fnGet;
  std::function<void(T)> m_fnSet;
  T get() const { return m_fnGet ? m_fnGet() : T(); }
  void set(T value) {
    if (m_fnSet) m_fnSet(value);
  }
};

// A text property that keeps its own copy of the last text read or written.
class string_property {
public:
  string_property() = default;
  virtual ~string_property() = default;
  string_property(const string_property&) = delete;
  string_property& operator=(const string_property&) = delete;

  const std::string& get();
  void set(const char* text);
  // The owned C copy of the last text (get or set).
  const char* buffer() const { return m_pBuffer ? m_pBuffer.get() : ""; }
  void setBuffer(const char* text);

  std::function<const char*()> m_fnGet;
  std::function<void(const char*)> m_fnSet;
  std::string m_strText;
  std::unique_ptr<char[]> m_pBuffer;
};

struct window_properties {
  property<bool> m_oEnabled;
  // The caller releases the DC it gets (ReleaseDC with the window's HWND).
  property<HDC> m_oDC;
  property<int> m_oX;
  property<int> m_oY;
  property<int> m_oWidth;
  property<int> m_oHeight;
  string_property m_oText;
};
