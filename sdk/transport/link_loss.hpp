#pragma once
// A link that ended by itself (the headset went out of range or closed it, the radio went) ends the
// connection of an attached headset as failed: the page gets the status line "connection lost" and
// the error notification "Unexpected error, please detach and try again", and a running recording's
// files are closed at once with every row that arrived. A detach and a new attach work afterwards.
#include <initializer_list>
#include <string>

#include "records/connection.hpp"

namespace ostrelle {

// Sets "failed" when the status is one of `from`; true when this call set it.
bool failIfStatusIsOneOf(Connection& connection, std::initializer_list<ConnectionStatus> from);

// The page's side of a lost link: the device status line and the error notification.
void reportLostLink(const std::string& deviceId);

// On the connection thread once its receive loop has framed every chunk that came before the link
// went (so the record stays while this runs): hands what is waiting in the streamers on (to the page
// and the file), ends the connection as failed, and closes the recording's files. Reports the lost
// link unless the connection had already ended (a transport that reported it itself).
void endConnectionAfterLostLink(Connection& connection);

}  // namespace ostrelle
