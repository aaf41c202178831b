#pragma once

// Where the rotation is on the session bus; scripts and other programs rely
// on these names (dbus/local.rotavue.Rotation1.xml describes the interface).

namespace rotationbus {

inline constexpr char kService[] = "local.rotavue.Rotation";
inline constexpr char kPath[] = "/local/rotavue/Rotation";
inline constexpr char kInterface[] = "local.rotavue.Rotation1";
// The error of a method that cannot act now; its message is the reason.
inline constexpr char kNotPossible[] = "local.rotavue.Rotation1.Error.NotPossible";

}  // namespace rotationbus
