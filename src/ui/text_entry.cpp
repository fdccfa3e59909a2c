#include "ui/text_entry.h"

#include <algorithm>

#include "words/value_parse.h"
#include "words/value_text.h"

namespace tessavane::ui {
namespace {

// Long enough for any value and unit; a held key cannot grow it further.
constexpr std::size_t longestText = 24;

} // namespace

void TextEntry::open(std::size_t row, const ControlValues& values)
{
    row_ = row;
    text_ = controlText(row, values).value;
    replacing_ = true;
    refused_ = false;
}

void TextEntry::close()
{
    row_.reset();
    text_.clear();
    replacing_ = false;
    refused_ = false;
}

void TextEntry::type(std::string_view characters)
{
    if (!row_)
        return;
    if (replacing_)
        text_.clear();
    replacing_ = false;
    refused_ = false;
    for (const char c : characters)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            text_ += c;
    // Cut at a character's start, never inside one.
    std::size_t end = std::min(text_.size(), longestText);
    while (end < text_.size() && end > 0 && (static_cast<unsigned char>(text_[end]) & 0xc0) == 0x80)
        --end;
    text_.resize(end);
}

void TextEntry::erase()
{
    if (!row_)
        return;
    if (replacing_)
        text_.clear();
    else {
        // A UTF-8 character whole: its continuation bytes, then its lead.
        while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xc0) == 0x80)
            text_.pop_back();
        if (!text_.empty())
            text_.pop_back();
    }
    replacing_ = false;
    refused_ = false;
}

std::optional<std::vector<ValueChange>> TextEntry::commit(const ControlValues& values)
{
    if (!row_)
        return std::nullopt;
    std::optional<std::vector<ValueChange>> changes = parseControlText(*row_, text_, values);
    if (!changes) {
        refused_ = true;
        return std::nullopt;
    }
    close();
    return changes;
}

} // namespace tessavane::ui
