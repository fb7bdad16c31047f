// Texts of a window's controls by key: a control's key is its object name
// (an item of a radio group: the group's name, a dot and the item's name);
// the same goes for menus, menu items and tab pages, and a control's hint
// has the key of the control followed by ".Hint".
// The English texts are the ones the controls were made with; the other
// languages come from the language files like every other text.
#pragma once
#include <QObject>
#include <QString>
#include <string>

class QComboBox;
class QWidget;

namespace vcl {

class TsiLang;

// The key of a control's text; empty for a control without a name.
std::string WidgetTextKey(const QWidget* widget);
// Takes the current text of every named label, button, check box, group
// box, menu, menu item, tab page and hint under `root` as its English
// text (keys that have one keep it).
void RegisterWidgetTexts(QWidget* root, TsiLang& lang);
// Gives every named control under `root` its text in the active language,
// where the component has one for its key.
void ApplyWidgetTexts(QWidget* root, const TsiLang& lang);
// Both of the above for a window made: its controls' texts become the
// component's and follow every later language change, before the handler
// the window had set runs.
void LocaliseWidgetTexts(QWidget* root, TsiLang& lang);

// The item `index` of a list box's fixed items takes its text from `key`:
// its current text becomes the English one, and it follows every later
// language change.
void LocaliseComboItem(QComboBox* box, int index, const char* key, TsiLang& lang);

// Gives a control made in place its name, which is the key of its text.
template <class T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

}  // namespace vcl
