#include "support/vterm_screen.h"

#include <vterm.h>

#include "charset/cp437.h"

namespace testsupport {

VtermScreen::VtermScreen(int rows, int cols, bool utf8) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  state_ = vterm_obtain_state(vt_);
  // BBS terminals show bold colours 0-7 as the bright colours 8-15.
  vterm_state_set_bold_highbright(state_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtermScreen::SetUtf8(bool utf8) { vterm_set_utf8(vt_, utf8 ? 1 : 0); }

std::string VtermScreen::TakeReplies() {
  std::string replies;
  char buf[256];
  while (size_t n = vterm_output_read(vt_, buf, sizeof buf)) replies.append(buf, n);
  return replies;
}

namespace {

VTermScreenCell CellAt(const VTermScreen* screen, int row, int col) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
  return cell;
}

}  // namespace

std::string VtermScreen::RowText(int row) const {
  std::string text;
  if (row < 0 || row >= rows_) return text;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell = CellAt(screen_, row, col);
    uint32_t ch = cell.chars[0];
    text += ch == 0 ? ' ' : ch < 256 ? static_cast<char>(ch) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtermScreen::RowUtf8(int row) const {
  std::string text;
  if (row < 0 || row >= rows_) return text;
  size_t used = 0;  // up to the last character that is not a blank
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell = CellAt(screen_, row, col);
    if (cell.width == 0) continue;  // the right half of a wide character
    const uint32_t ch = cell.chars[0];
    charset::AppendUtf8(text, ch == 0 ? U' ' : static_cast<char32_t>(ch));
    if (ch != 0 && ch != ' ') used = text.size();
  }
  text.resize(used);
  return text;
}

std::string VtermScreen::VisibleRowText(int row) const {
  std::string text = RowText(row);
  for (size_t col = 0; col < text.size(); ++col) {
    int fg = Foreground(row, static_cast<int>(col));
    int bg = Background(row, static_cast<int>(col));
    if ((fg == kDefaultColour ? 7 : fg) == (bg == kDefaultColour ? 0 : bg)) text[col] = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtermScreen::Text() const {
  std::string all;
  for (int row = 0; row < rows_; ++row) all += RowText(row) + "\n";
  return all;
}

int VtermScreen::FindRow(std::string_view needle) const {
  for (int row = 0; row < rows_; ++row)
    if (RowText(row).find(needle) != std::string::npos) return row;
  return -1;
}

namespace {

int IndexOf(const VTermColor& colour) {
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : VtermScreen::kDefaultColour;
}

}  // namespace

int VtermScreen::Foreground(int row, int col) const {
  VTermScreenCell cell = CellAt(screen_, row, col);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return kDefaultColour;
  return IndexOf(cell.fg);
}

int VtermScreen::Background(int row, int col) const {
  VTermScreenCell cell = CellAt(screen_, row, col);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return kDefaultColour;
  return IndexOf(cell.bg);
}

bool VtermScreen::Bold(int row, int col) const { return CellAt(screen_, row, col).attrs.bold; }

int VtermScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row;
}

int VtermScreen::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col;
}

}  // namespace testsupport
