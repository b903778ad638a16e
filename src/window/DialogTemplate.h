// Dialog templates kept as data (res/dialog<id>.json): the controls with their
// ids, kinds, texts, rectangles in dialog units and initial flags.
#pragma once

#include "WindowTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DialogControlTemplate {
    enum class Kind { DefPushButton, PushButton, Progress, CenteredStatic };
    int id = 0;
    Kind kind = Kind::PushButton;
    std::string text;  // UTF-8
    CRect rect;        // dialog units
    bool visible = false;
    bool disabled = false;
    bool tabStop = false;
    bool border = false;
};

struct DialogTemplate {
    int id = 0;
    CSize size;  // dialog units
    std::string fontFace;
    int fontPoints = 8;
    bool popup = false;  // no caption bar, system menu or border
    std::vector<DialogControlTemplate> controls;
};

// Reads template id from the templates the program carries; nothing when it is
// missing or malformed.
std::optional<DialogTemplate> LoadDialogTemplate(int id);

// Parses a template from its JSON text.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view json);
