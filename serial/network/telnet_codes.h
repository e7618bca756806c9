#pragma once

#include <cstdint>

// The byte values of the Telnet protocol (RFC 854, 855) and of its options that an RFC 2217
// client meets: BINARY (RFC 856), ECHO (RFC 857), SUPPRESS-GO-AHEAD (RFC 858) and
// COM-PORT-OPTION (RFC 2217), with the com-port commands and their values.

namespace paxlnk::telnet {

// Commands: each follows an IAC.
inline constexpr std::uint8_t kIac = 255;   // interpret as command; IAC IAC is a data byte 255
inline constexpr std::uint8_t kDont = 254;  // "please stop doing it" / "do not start"
inline constexpr std::uint8_t kDo = 253;    // "please do it" / "yes, you may"
inline constexpr std::uint8_t kWont = 252;  // "I will not" / "I stop"
inline constexpr std::uint8_t kWill = 251;  // "I would like to" / "yes, I do"
inline constexpr std::uint8_t kSb = 250;    // subnegotiation begins: IAC SB option ... IAC SE
inline constexpr std::uint8_t kGa = 249;    // go ahead
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSe = 240;  // subnegotiation ends

// Options.
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands from the client; the server's answer to each, and its own
// notifications, carry the code plus kServerCodeOffset.
namespace comport {
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;  // 4-byte value, network order; 0 asks
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerCodeOffset = 100;

inline constexpr std::uint8_t kDataSize8 = 8;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopSize1 = 1;

// SET-CONTROL values.
inline constexpr std::uint8_t kNoFlowControlOutbound = 1;  // outbound, or both ways
inline constexpr std::uint8_t kBreakOn = 5;
inline constexpr std::uint8_t kBreakOff = 6;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
inline constexpr std::uint8_t kNoFlowControlInbound = 14;

// PURGE-DATA values: the access server's buffers to empty.
inline constexpr std::uint8_t kPurgeReceive = 1;
inline constexpr std::uint8_t kPurgeTransmit = 2;
inline constexpr std::uint8_t kPurgeBoth = 3;

// NOTIFY-LINESTATE bits.
inline constexpr std::uint8_t kLineTimeout = 0x80;
inline constexpr std::uint8_t kLineShiftRegisterEmpty = 0x40;
inline constexpr std::uint8_t kLineHoldingRegisterEmpty = 0x20;
inline constexpr std::uint8_t kLineBreak = 0x10;
inline constexpr std::uint8_t kLineFramingError = 0x08;
inline constexpr std::uint8_t kLineParityError = 0x04;
inline constexpr std::uint8_t kLineOverrun = 0x02;
inline constexpr std::uint8_t kLineDataReady = 0x01;

// NOTIFY-MODEMSTATE bits.
inline constexpr std::uint8_t kModemCarrierDetect = 0x80;
inline constexpr std::uint8_t kModemRingIndicator = 0x40;
inline constexpr std::uint8_t kModemDataSetReady = 0x20;
inline constexpr std::uint8_t kModemClearToSend = 0x10;
inline constexpr std::uint8_t kModemDeltaCarrierDetect = 0x08;
inline constexpr std::uint8_t kModemTrailingEdgeRing = 0x04;
inline constexpr std::uint8_t kModemDeltaDataSetReady = 0x02;
inline constexpr std::uint8_t kModemDeltaClearToSend = 0x01;
}  // namespace comport

}  // namespace paxlnk::telnet
