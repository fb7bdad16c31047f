// The reading menu of the main window: its items carry in their tag the
// number of their text ("Menu_" and two digits), with the shortcut shown at
// the right. The shortcuts only show here: the keys themselves are the
// keyboard command table's.
#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "TQV_Main.h"

namespace {

struct MenuItem {
  const char* name;
  std::int32_t tag;  // -1: a separator; -2: an item with its own caption
  QKeyCombination shortcut;
};

constexpr QKeyCombination kNone{};

const MenuItem kItems[] = {
    {"Back1", 18, QKeyCombination(Qt::ControlModifier, Qt::Key_Backspace)},
    {nullptr, -1, kNone},
    {"PopMenuCopy1", 8, QKeyCombination(Qt::ControlModifier, Qt::Key_C)},
    {"PopMenuAppend1", 19, QKeyCombination(Qt::ControlModifier, Qt::Key_B)},
    {"PopMenuEdit1", 11, QKeyCombination(Qt::ControlModifier, Qt::Key_E)},
    {"PopMenuSearch1", 9, QKeyCombination(Qt::ControlModifier, Qt::Key_F)},
    {"PopMenuFindNext1", 10, QKeyCombination(Qt::Key_F3)},
    {nullptr, -1, kNone},
    {"PopMenuScrollChange1", 0, QKeyCombination(Qt::Key_Insert)},
    {"PopMenuConstantVariableSpeed1", 1, QKeyCombination(Qt::KeypadModifier, Qt::Key_Slash)},
    {"PopMenuFasterScroll", 2, QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)},
    {"PopMenuSlowerScroll", 3, QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus)},
    {nullptr, -1, kNone},
    {"PopMenuFullscreen1", 4, QKeyCombination(Qt::Key_Backslash)},
    {"HideToolBar1", 6, QKeyCombination(Qt::ControlModifier, Qt::Key_H)},
    {nullptr, -1, kNone},
    {"SpeechDictionary1", 17, QKeyCombination(Qt::ControlModifier, Qt::Key_D)},
    {nullptr, -1, kNone},
    {"SavePosition1", -2, kNone},
    {"SavetheBook1", 13, QKeyCombination(Qt::ControlModifier, Qt::Key_S)},
    {"PopMenuClosetheBook1", 12, QKeyCombination(Qt::ControlModifier, Qt::Key_F4)},
    {nullptr, -1, kNone},
    {"CloseApplication1", 14, QKeyCombination(Qt::Key_Escape)},
    {"MinimizeApplication1", 15, kNone},
    {"MinimizeApplicationtoTray1", 16, kNone},
    {nullptr, -1, kNone},
    {"PopMenuOptions1", 5, QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk)},
    {"PopMenuHelp1", 7, QKeyCombination(Qt::Key_F1)},
};

// Items whose key no keyboard command carries: the menu itself answers it.
const char* const kOwnKeyItems[] = {"PopMenuClosetheBook1"};

}  // namespace

bool TQV_Main::RunMenuKey(const QKeySequence& key) {
  if (PopupMenu1 == nullptr || key.isEmpty()) return false;
  View.RefreshMenuState();
  for (QAction* a : PopupMenu1->actions())
    for (const char* name : kOwnKeyItems)
      if (a->objectName() == QLatin1String(name) && a->shortcut() == key) {
        if (a->isEnabled()) a->trigger();
        return true;
      }
  return false;
}

std::string TQV_Main::MenuTextKey(std::int32_t tag) {
  return std::string("Menu_") + (tag >= 0 && tag < 10 ? "0" : "") + std::to_string(tag);
}

void TQV_Main::BuildPopupMenu() {
  if (PopupMenu1 == nullptr) return;
  PopupMenu1->clear();
  for (const MenuItem& item : kItems) {
    if (item.tag == -1) {
      PopupMenu1->addSeparator();
      continue;
    }
    auto* action = new QAction(PopupMenu1);
    action->setObjectName(QString::fromLatin1(item.name));
    if (item.shortcut != kNone) {
      action->setShortcut(QKeySequence(item.shortcut));
      // Shown, never taken: the key goes to the keyboard command table.
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    const auto command = item.tag >= 0 ? static_cast<ChromeCommand>(item.tag) : ChromeCommand::SavePosition;
    if (item.tag >= 0) {
      action->setProperty("tag", item.tag);
      action->setText(QString::fromStdU16String(siLang1.GetText(MenuTextKey(item.tag))));
    } else {
      action->setText(QString::fromStdU16String(siLang1.GetText(item.name)));
    }
    connect(action, &QAction::triggered, this, [this, command] { RunChromeCommand(command); });
    PopupMenu1->addAction(action);
  }
}
