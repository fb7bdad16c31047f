// System-wide hot keys as the engine sees them: register a key with modifiers
// under an id on the main window, unregister it by id. The window layer
// installs the real registrar (X11 key grabs); without one nothing registers.
#pragma once
#include <cstdint>
#include <memory>

namespace win {

inline constexpr std::uint32_t MOD_ALT = 0x0001;
inline constexpr std::uint32_t MOD_CONTROL = 0x0002;
inline constexpr std::uint32_t MOD_SHIFT = 0x0004;
inline constexpr std::uint32_t MOD_NOREPEAT = 0x4000;
inline constexpr std::uint32_t WM_HOTKEY = 0x0312;

class HotKeyRegistrar {
 public:
  virtual ~HotKeyRegistrar() = default;
  // False when the key cannot be had (taken by another program, unknown key,
  // or no way to grab keys in this session).
  virtual bool RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) = 0;
  virtual void UnregisterHotKey(std::int32_t id) = 0;
};

// Installs the registrar (null removes it); returns the previous one.
std::shared_ptr<HotKeyRegistrar> SetHotKeyRegistrar(std::shared_ptr<HotKeyRegistrar> registrar);
bool RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey);
void UnregisterHotKey(std::int32_t id);

}  // namespace win
