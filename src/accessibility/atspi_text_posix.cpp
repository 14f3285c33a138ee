// Linux: the handlers of AT-SPI's Text and EditableText interfaces, and their tables.
// Offsets count characters; a label's or entry's text is one line.
#include "accessibility/atspi_posix.h"
#include "platform/utf8.h"

#include <algorithm>

namespace velqo::accessibility::atspi {
namespace {

// Text.

VELQO_ATSPI_GETTER(get_character_count,
                   return sd_bus_message_append(reply, "i", char_count(c.node.text));)
VELQO_ATSPI_GETTER(get_caret_offset, return sd_bus_message_append(reply, "i", 0);)

int get_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // Both offsets are read before on_node, so a malformed request returns the reader's negative
    // error code and no reply is built.
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(m, "ii", &start, &end); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(m, "s", slice(c.node.text, start, end).c_str());
    });
}

int get_character_at_offset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_index(m, userdata, error, [&](const Call& c, int32_t offset) {
        // The character is cut out as a UTF-8 string and then decoded to one code point; when that
        // slice doesn't decode to a valid character, the reply is 0 rather than an error.
        const std::string one = slice(c.node.text, offset, offset + 1);
        const platform::Utf8Char ch = platform::decode_utf8_char(one);
        return sd_bus_reply_method_return(m, "i",
                                          ch.valid ? static_cast<int32_t>(ch.code_point) : 0);
    });
}

// GetStringAtOffset (granularity 0 is a character) and the older GetTextAtOffset (0 is
// a character boundary): one character, or else the whole line.
int text_at_offset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t offset = 0;
    uint32_t unit = 0;
    if (int r = sd_bus_message_read(m, "iu", &offset, &unit); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        const int count = char_count(c.node.text);
        // Granularity 0 asks for one character; any other value gets the whole text from 0 to
        // count, since a label's or entry's text is a single line.
        if (unit == 0) {
            // The offset is clamped so that an out-of-range request still gets a consistent range.
            // For example, with count 5 and offset 9, `at` becomes 5 and the reply's range is 5 to
            // min(6, 5) = 5, an empty range at the end.
            const int at = std::clamp(offset, 0, count);
            return sd_bus_reply_method_return(m, "sii", slice(c.node.text, at, at + 1).c_str(), at,
                                              std::min(at + 1, count));
        }
        // The whole text is one line, so its range is always 0 to the character count.
        return sd_bus_reply_method_return(m, "sii", c.node.text.c_str(), 0, count);
    });
}

// Before and after the line there is nothing: it is the only one.
int text_beside_offset(sd_bus_message* m, void*, sd_bus_error*) {
    // Every granularity gets an empty string with the range 0 to 0.
    return sd_bus_reply_method_return(m, "sii", "", 0, 0);
}

int get_text_attributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // A count of 0 for "a{ss}" appends an empty dictionary. The reply is then one
        // attribute-free run covering the whole text, whatever offset was asked.
        return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, char_count(c.node.text));
    });
}

int get_attribute_run(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // GetAttributeRun's extra boolean argument is never read; it gets the same single run as
    // GetAttributes.
    return get_text_attributes(m, userdata, error);
}

int no_text_attributes(sd_bus_message* m, void*, sd_bus_error*) {
    // Default attributes are always an empty dictionary.
    return sd_bus_reply_method_return(m, "a{ss}", 0);
}

int get_n_selections(sd_bus_message* m, void*, sd_bus_error*) {
    // No selection is ever reported, so GetSelection's answer of 0 to 0 is the only one clients
    // see.
    return sd_bus_reply_method_return(m, "i", 0);
}

int get_selection(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ii", 0, 0);
}

int get_character_extents(sd_bus_message* m, void*, sd_bus_error*) {
    // No geometry is known for characters, so every extent is zero.
    return sd_bus_reply_method_return(m, "iiii", 0, 0, 0, 0);
}

int get_offset_at_point(sd_bus_message* m, void*, sd_bus_error*) {
    // -1 tells the client that no character lies under the point.
    return sd_bus_reply_method_return(m, "i", -1);
}

// The caret and selection are read-only here: each request to move or change them answers false.
int refuse(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", 0);
}

// EditableText.

int set_text_contents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const char* text = nullptr;
    if (int r = sd_bus_message_read(m, "s", &text); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // Host::set_text's boolean is the reply; the changed text reaches clients later through
        // Backend::update, not through this handler.
        return sd_bus_reply_method_return(m, "b", c.server.host().set_text(c.node.id, text));
    });
}

int insert_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t position = 0, length = 0;
    const char* text = nullptr;
    if (int r = sd_bus_message_read(m, "isi", &position, &text, &length); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // length counts characters of the incoming string, so only its first `length` characters
        // are inserted. For example, "abcd" with position 2, text "xyz" and length 2 becomes
        // "abxycd".
        const std::string inserted = slice(text, 0, length);
        const std::string next =
            slice(c.node.text, 0, position) + inserted + slice(c.node.text, position, -1);
        return sd_bus_reply_method_return(m, "b", c.server.host().set_text(c.node.id, next));
    });
}

int delete_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(m, "ii", &start, &end); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // The characters from start up to end are dropped, and the rebuilt text replaces the whole
        // entry through set_text, as SetTextContents does.
        const std::string next = slice(c.node.text, 0, start) + slice(c.node.text, end, -1);
        return sd_bus_reply_method_return(m, "b", c.server.host().set_text(c.node.id, next));
    });
}

}  // namespace

// Each member and property name, with its argument and reply signatures, is routed to a handler.
// Several names share one handler: refuse covers all the setters, and text_beside_offset covers
// both Before and After.
const sd_bus_vtable kTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", get_character_count, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", get_caret_offset, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", get_text, 0),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", refuse, 0),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", get_character_at_offset, 0),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", text_at_offset, 0),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", text_at_offset, 0),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", text_beside_offset, 0),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", text_beside_offset, 0),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", get_text_attributes, 0),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", get_attribute_run, 0),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", no_text_attributes, 0),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", no_text_attributes, 0),
    SD_BUS_METHOD("GetNSelections", "", "i", get_n_selections, 0),
    SD_BUS_METHOD("GetSelection", "i", "ii", get_selection, 0),
    SD_BUS_METHOD("AddSelection", "ii", "b", refuse, 0),
    SD_BUS_METHOD("RemoveSelection", "i", "b", refuse, 0),
    SD_BUS_METHOD("SetSelection", "iii", "b", refuse, 0),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", get_character_extents, 0),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", get_character_extents, 0),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", get_offset_at_point, 0),
    SD_BUS_VTABLE_END,
};

// Editing goes only through Host::set_text. Each of these three methods computes the entry's full
// new text and hands it over in one call.
const sd_bus_vtable kEditableTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", set_text_contents, 0),
    SD_BUS_METHOD("InsertText", "isi", "b", insert_text, 0),
    SD_BUS_METHOD("DeleteText", "ii", "b", delete_text, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace velqo::accessibility::atspi
