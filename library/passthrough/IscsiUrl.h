#pragma once
// The iSCSI device URL, as libiscsi reads it:
//
//   iscsi://[user[%password]@]host[:port]/target-iqn/lun[?key=value&...]
//
// (':' may stand for '%'; the arguments target_user and target_password
// name the target's own CHAP account, header_digest the digest). The
// password may be absent from the URL and come from LIBISCSI_CHAP_PASSWORD.

#include <string>

inline constexpr const char* IscsiUrlPrefix = "iscsi://";

// Empty when the URL has the form above, otherwise what is wrong with it
// (never quoting a password).
std::string CheckIscsiUrl(const std::string& p__Url);

// The URL with every password in it (user's and target's) replaced by
// "***": the form that messages, listings and logs show.
std::string HideIscsiPasswords(const std::string& p__Url);

// The text with the URL shown as HideIscsiPasswords shows it and every
// password of the URL or of libiscsi's environment variables replaced by
// "***": for texts that come from libiscsi, which quotes URLs as they are.
std::string ScrubIscsiPasswords(const std::string& p__Text, const std::string& p__Url);
