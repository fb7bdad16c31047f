// Texts of a window's controls by key: a control's key is its object name
// (an item of a radio group: the group's name, a dot and the item's name).
// The English texts are the ones the controls were made with; the other
// languages come from the language files like every other text.
#pragma once
#include <string>

class QWidget;

namespace vcl {

class TsiLang;

// The key of a control's text; empty for a control without a name.
std::string WidgetTextKey(const QWidget* widget);
// Takes the current text of every named label, button, check box and group
// box under `root` as its English text (keys that have one keep it).
void RegisterWidgetTexts(QWidget* root, TsiLang& lang);
// Gives every named control under `root` its text in the active language,
// where the component has one for its key.
void ApplyWidgetTexts(QWidget* root, const TsiLang& lang);

}  // namespace vcl
