/*
 * Turns a dialog layout stored as JSON into a DialogTemplate. LoadDialogTemplate reads the
 * resource for an id and ParseDialogTemplate checks and converts it. The whole template is
 * rejected when the JSON is not an object, the size is not a pair, or any control has an unknown
 * kind or a malformed rect. Other missing fields fall back to zero, empty or false, and the font
 * size falls back to 8 points.
 */
#include "DialogTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Matches exact, case-sensitive names. Any other string gives nullopt, which rejects the template.
std::optional<DialogControlTemplate::Kind> KindOf(const QString& name)
{
    using Kind = DialogControlTemplate::Kind;
    if (name == QLatin1String("defpushbutton"))
        return Kind::DefPushButton;
    if (name == QLatin1String("pushbutton"))
        return Kind::PushButton;
    if (name == QLatin1String("progress"))
        return Kind::Progress;
    if (name == QLatin1String("centered-static"))
        return Kind::CenteredStatic;
    return std::nullopt;
}

// Reads [x, y, width, height]. Entries that are not numbers become 0. Any array length other than
// 4 gives nullopt.
std::optional<QRect> RectOf(const QJsonValue& v)
{
    QJsonArray a = v.toArray();
    if (a.size() != 4)
        return std::nullopt;
    return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& json)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QJsonObject root = doc.object();

    DialogTemplate t;
    t.id = root.value(QLatin1String("id")).toInt();
    QJsonArray size = root.value(QLatin1String("size")).toArray();
    if (size.size() != 2)
        return std::nullopt;
    t.size = QSize(size[0].toInt(), size[1].toInt());
    QJsonObject font = root.value(QLatin1String("font")).toObject();
    t.fontFace = font.value(QLatin1String("face")).toString();
    // toInt(8) gives 8 when "points" is missing or not a number.
    t.fontPoints = font.value(QLatin1String("points")).toInt(8);
    // The popup style is set only when the "style" array holds this exact string.
    t.popup = root.value(QLatin1String("style")).toArray().contains(QLatin1String("WS_POPUP"));

    for (const QJsonValue& item : root.value(QLatin1String("controls")).toArray()) {
        QJsonObject c = item.toObject();
        auto kind = KindOf(c.value(QLatin1String("kind")).toString());
        auto rect = RectOf(c.value(QLatin1String("rect")));
        if (!kind || !rect)
            return std::nullopt;
        QJsonArray flags = c.value(QLatin1String("flags")).toArray();
        DialogControlTemplate control;
        control.id = c.value(QLatin1String("id")).toInt();
        control.kind = *kind;
        control.text = c.value(QLatin1String("text")).toString();
        control.rect = *rect;
        // A control without a "flags" array ends up hidden, enabled, without a tab stop and
        // without a border.
        control.visible = flags.contains(QLatin1String("visible"));
        control.disabled = flags.contains(QLatin1String("disabled"));
        control.tabStop = flags.contains(QLatin1String("tabstop"));
        control.border = flags.contains(QLatin1String("border"));
        t.controls.push_back(control);
    }
    return t;
}

std::optional<DialogTemplate> LoadDialogTemplate(int id)
{
    // For example, id 102 reads ":/res/dialog102.json" from the Qt resources. A missing resource
    // gives nullopt.
    QFile file(QStringLiteral(":/res/dialog%1.json").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseDialogTemplate(file.readAll());
}
