#pragma once
// A string with an owned C copy, for temporary texts.
#include <memory>
#include <string>

class text : public std::string {
public:
  text() = default;
  text(const std::string& s) : std::string(s) {}
  virtual ~text() = default;
  // An owned C copy of the current contents.
  const char* copy();

private:
  std::unique_ptr<char[]> m_pCopy;
};
