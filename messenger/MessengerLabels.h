#pragma once

#include "crypto-bridge/e2ee.h"

#include <string_view>

// The fixed ASCII labels at the start of everything one chat client signs,
// commits to or seals and another checks. Every client of the service must
// use exactly these values: changing one breaks signatures, franking and
// stored history between versions. Header-only, so the development server
// checks signatures with the same definitions.
//
// The two protection purposes of the device file and the chat files belong
// to the same set; they live with the messenger's other constants
// (messenger/MessengerConstants.h): messengerDevicePurpose ("messenger-device-v1")
// and messengerChatPurpose ("messenger-chat-v1").
namespace MessengerLabels {

// Associated data of every sealed history blob (14 characters); defined by
// the crypto bridge, which seals and opens.
inline constexpr std::string_view history = E2EE_HISTORY_LABEL;
// Start of the franking message (12 characters).
inline constexpr std::string_view franking = "quarns-fk-v1";
// Start of a device's signature over its own keys (17 characters).
inline constexpr std::string_view deviceSignature = "quarns-device-sig";
// Start of the binding of a device to a sign-in session (15 characters).
inline constexpr std::string_view deviceBinding = "quarns-dev-bind";
// Start of the signature over a published one-time or fallback key (14 characters).
inline constexpr std::string_view keySignature = "quarns-key-sig";

static_assert(history.size() == 14);
static_assert(franking.size() == 12);
static_assert(deviceSignature.size() == 17);
static_assert(deviceBinding.size() == 15);
static_assert(keySignature.size() == 14);

} // namespace MessengerLabels
