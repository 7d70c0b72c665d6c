// What a caller's terminal shows: bytes from the door fed into libvterm, read
// back as row text, cell colours and the cursor. The terminal is 8-bit (not
// UTF-8), so CP437 bytes above 127 land in cells as themselves; compare ASCII.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace testsupport {

class VtermScreen {
 public:
  // `utf8`: read the bytes as UTF-8 (a picture taken from tmux) instead of 8-bit.
  explicit VtermScreen(int rows = 25, int cols = 80, bool utf8 = false);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  // Reads what follows as UTF-8 (a UTF-8 caller's terminal) or as 8-bit bytes.
  void SetUtf8(bool utf8);
  // What the terminal itself would send back (answers to queries such as where
  // its cursor is), taken once.
  std::string TakeReplies();

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  // A row's characters (0-based row), blanks kept, trailing blanks removed.
  std::string RowText(int row) const;
  // A row's characters in UTF-8, every character as it is (RowText shows any
  // past U+00FF as '?'), trailing blanks removed.
  std::string RowUtf8(int row) const;
  // RowText with every cell drawn in its own background colour (text nobody can
  // see) read as a blank; the terminal's defaults count as light grey on black.
  std::string VisibleRowText(int row) const;
  // The whole screen, one line per row.
  std::string Text() const;
  // First row whose text contains `needle`, or -1.
  int FindRow(std::string_view needle) const;

  // Colour of a cell as an index into the 16-colour ANSI palette (bold turns
  // 0-7 into 8-15), or kDefaultColour when the terminal's default is in force.
  static constexpr int kDefaultColour = -1;
  int Foreground(int row, int col) const;
  int Background(int row, int col) const;
  bool Bold(int row, int col) const;

  int CursorRow() const;
  int CursorCol() const;

 private:
  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
};

}  // namespace testsupport
