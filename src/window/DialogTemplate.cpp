// Reading a dialog template from its JSON text. Values of the wrong type read
// as their defaults, as a lenient resource reader does; a missing size, an
// unknown control kind or a malformed rectangle rejects the whole template.
#include "DialogTemplate.h"

#include "DialogResources.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Json = nlohmann::json;

// The value as an int when it is a whole number an int can hold, else fallback.
int IntOf(const Json& v, int fallback = 0)
{
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto n = v.get<std::uint64_t>();
            return n <= std::uint64_t(std::numeric_limits<int>::max()) ? int(n) : fallback;
        }
        const auto n = v.get<std::int64_t>();
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? int(n) : fallback;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        const bool whole = std::trunc(d) == d && d >= double(std::numeric_limits<int>::min()) &&
                           d <= double(std::numeric_limits<int>::max());
        return whole ? int(d) : fallback;
    }
    return fallback;
}

// The member key of an object, or null when v is no object or lacks it.
const Json& Member(const Json& v, const char* key)
{
    static const Json null;
    if (!v.is_object())
        return null;
    auto it = v.find(key);
    return it == v.end() ? null : *it;
}

std::string StringOf(const Json& v)
{
    return v.is_string() ? v.get<std::string>() : std::string();
}

const Json& ArrayOf(const Json& v)
{
    static const Json empty = Json::array();
    return v.is_array() ? v : empty;
}

bool Contains(const Json& array, const char* word)
{
    for (const Json& item : ArrayOf(array))
        if (item.is_string() && item.get_ref<const std::string&>() == word)
            return true;
    return false;
}

std::optional<DialogControlTemplate::Kind> KindOf(const std::string& name)
{
    using Kind = DialogControlTemplate::Kind;
    if (name == "defpushbutton")
        return Kind::DefPushButton;
    if (name == "pushbutton")
        return Kind::PushButton;
    if (name == "progress")
        return Kind::Progress;
    if (name == "centered-static")
        return Kind::CenteredStatic;
    return std::nullopt;
}

// [x, y, width, height] in dialog units.
std::optional<CRect> RectOf(const Json& v)
{
    const Json& a = ArrayOf(v);
    if (a.size() != 4)
        return std::nullopt;
    const int x = IntOf(a[0]), y = IntOf(a[1]);
    return CRect(x, y, x + IntOf(a[2]), y + IntOf(a[3]));
}

std::optional<DialogControlTemplate> ControlOf(const Json& c)
{
    auto kind = KindOf(StringOf(Member(c, "kind")));
    auto rect = RectOf(Member(c, "rect"));
    if (!kind || !rect)
        return std::nullopt;
    const Json& flags = Member(c, "flags");
    DialogControlTemplate control;
    control.id = IntOf(Member(c, "id"));
    control.kind = *kind;
    control.text = StringOf(Member(c, "text"));
    control.rect = *rect;
    control.visible = Contains(flags, "visible");
    control.disabled = Contains(flags, "disabled");
    control.tabStop = Contains(flags, "tabstop");
    control.border = Contains(flags, "border");
    return control;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view json)
{
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;

    DialogTemplate t;
    t.id = IntOf(Member(root, "id"));
    const Json& size = ArrayOf(Member(root, "size"));
    if (size.size() != 2)
        return std::nullopt;
    t.size = CSize{IntOf(size[0]), IntOf(size[1])};
    const Json& font = Member(root, "font");
    t.fontFace = StringOf(Member(font, "face"));
    t.fontPoints = IntOf(Member(font, "points"), 8);
    t.popup = Contains(Member(root, "style"), "WS_POPUP");

    for (const Json& item : ArrayOf(Member(root, "controls"))) {
        std::optional<DialogControlTemplate> control = ControlOf(item);
        if (!control)
            return std::nullopt;
        t.controls.push_back(std::move(*control));
    }
    return t;
}

std::optional<DialogTemplate> LoadDialogTemplate(int id)
{
    const std::string_view text = FindDialogTemplateText(id);
    if (text.empty())
        return std::nullopt;
    return ParseDialogTemplate(text);
}
