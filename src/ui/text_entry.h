#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/drag.h"
#include "words/control_values.h"

namespace tessavane::ui {

// The field a value is typed into, over the control it sets. It opens
// showing the control's value, all of it chosen so that the first key
// typed replaces it; Return sets the value, Escape leaves it. Text that
// makes no sense for the control is refused: the field stays open, marked,
// and nothing is written.
class TextEntry {
public:
    void open(std::size_t row, const ControlValues& values);
    void close();

    bool isOpen() const { return row_.has_value(); }
    std::optional<std::size_t> row() const { return row_; }
    const std::string& text() const { return text_; }
    // The whole text is chosen: typing replaces it.
    bool replacing() const { return replacing_; }
    // The last Return found the text meaningless.
    bool refused() const { return refused_; }

    // Printable characters typed into the field.
    void type(std::string_view characters);
    // Backspace: the last character, or all of a chosen text.
    void erase();
    // Return: the changes the text makes, closing the field; nothing, with
    // the field kept open and marked refused, when it makes none.
    std::optional<std::vector<ValueChange>> commit(const ControlValues& values);

private:
    std::optional<std::size_t> row_;
    std::string text_;
    bool replacing_ = false;
    bool refused_ = false;
};

} // namespace tessavane::ui
