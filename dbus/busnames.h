#pragma once

// Where the rotation is on the session bus; scripts and other programs rely
// on these names (dbus/local.rotavue.Rotation1.xml describes the interface).

namespace rotationbus {

inline constexpr char kService[] = "local.rotavue.Rotation";
inline constexpr char kPath[] = "/local/rotavue/Rotation";
inline constexpr char kInterface[] = "local.rotavue.Rotation1";
// The errors of a refused method, by what refused it; the message is the
// reason. NotPossible, the one error older versions sent for every refusal,
// stays the name of "cannot act now".
inline constexpr char kNotPossible[] = "local.rotavue.Rotation1.Error.NotPossible";
inline constexpr char kBadArgument[] = "local.rotavue.Rotation1.Error.BadArgument";
inline constexpr char kNoPort[] = "local.rotavue.Rotation1.Error.NoPort";
inline constexpr char kBusy[] = "local.rotavue.Rotation1.Error.Busy";
inline constexpr char kStopping[] = "local.rotavue.Rotation1.Error.Stopping";
inline constexpr char kFailed[] = "local.rotavue.Rotation1.Error.Failed";

}  // namespace rotationbus
