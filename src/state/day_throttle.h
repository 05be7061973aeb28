// The daily throttle: each server is contacted successfully at most once a
// day, and at most three failed attempts are made a day.
//
// Day check results:
//   0  a contact already succeeded today (adapter: for this certificate)
//   1  nothing recorded for today (adapter: or another certificate); count 0
//   2  today's attempts failed, at most twice
//   3  today's attempts failed more than twice
#ifndef WENDLE_STATE_DAY_THROTTLE_H_
#define WENDLE_STATE_DAY_THROTTLE_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// |dir| is the cache directory, ending with the path separator.

// Gives the day check of the notice server, the stored "lastTime" and the
// count of today's failed attempts (the leading decimal number of
// "TryConnectCount", read as the C runtime does, saturated to int).
int CheckConnectMsgServerOKOnCurrentDay(Env* env, const std::string& dir, std::string* last_time,
                                        int* count);

// Gives the day check of the adapter for the certificate |cert_unique_id|
// and the count of today's failed attempts.
int CheckConnectAdapterOKOnCurrentDay(Env* env, const std::string& dir,
                                      const std::string& cert_unique_id, int* count);

// The recorders below hold the cache head file's rewrite lock while they
// write, and return whether every value was written; a value that was not is
// logged at level 3 with the reason (as is a lock that could not be had).
// Each writes its values as one list (Env::WriteProfileStrings), in an
// order that leaves every first part of it a record the next call can work
// from: a list that fails leaves none of its values written where the
// system replaces the file once (POSIX), the values before the failure
// where it writes them one by one (Windows).

// Records today's successful contact of the notice server: "Date" (after a
// day check of 1), "CurrentDayConnectOK", "CertUniqueID" and "lastTime".
// "CurrentDayConnectOK" becomes "true" only after all of them were written,
// so a failed write never marks the day done. |damage_count|, when not null,
// is the "CacheDamageCount" that SpellMsgServerUrl read for the contact's
// request: when it was not empty (the request asked for every notice) and
// the head file still holds it (no damage was found since), it is cleared
// with the other values, so that the next request asks from "lastTime"
// again.
bool SaveMsgServerConnectOK(Env* env, const std::string& last_time, const std::string& dir,
                            int day_check, const std::string& cert_unique_id,
                            const std::string* damage_count = nullptr);

// Records that the cache file was found damaged: "CacheDamageCount" of
// "WendleHead" counts the finds, and while it is not empty the requests to
// the notice server ask for every notice (SpellMsgServerUrl), so that the
// server sends again what the damage took, until a contact whose request
// did so records its success. A call that rewrites the damaged file (which
// hides the damage from later calls) counts its find, so that a contact
// whose request was spelled before it does not clear it; when
// |unless_recorded|, a call that leaves the file as it is (a later call meets
// the damage again) writes nothing when a find is recorded already. Holds
// the head file's rewrite lock. Returns whether the find is recorded; a
// failure is logged at level 3 under |operation|.
bool RecordCacheDamage(Env* env, const std::string& dir, bool unless_recorded,
                       const char* operation);

// Records today's successful contact of the adapter and the configuration
// it delivered: "Date" (after a day check of 1), "CurrentDayConnectOK",
// "NoticeServerURL", "CertUniqueID" and "NoticeServerCert"; the day is marked
// done only after all of them were written.
bool SaveAdapterConnectOK(Env* env, const std::string& notice_server_url,
                          const std::string& notice_server_cert, const std::string& dir,
                          int day_check, const std::string& cert_unique_id);

// Record a failed attempt; |new_count| is the day check's count plus one.
// After a day check of 1 they start the day's record with count 1; after 2
// they store |new_count|; after any other result they write nothing (and
// return true). A failure that another call recorded for today after the day
// check is counted as well: the count then goes on from the file's.
bool SaveMsgServerConnectFail(Env* env, const std::string& dir, int day_check, int new_count);
bool SaveAdapterConnectFail(Env* env, const std::string& dir, int day_check, int new_count);

// The notice-server request URL from the stored configuration, and the
// certificate unique identifier it belongs to: "NoticeServerURL" as stored,
// the identifier, then "&lastTime=" and the stored "lastTime" when there is
// one and no damage of the cache file is recorded ("CacheDamageCount", see
// RecordCacheDamage: the request then asks for every notice). The
// identifier and the last time are percent-encoded as query values
// (letters, digits and "-._~" stay; every other byte becomes "%XX"). Empty
// when no URL or no identifier is stored; |*cert_unique_id| is the stored
// identifier either way, |*damage_count| (when not null) the recorded
// "CacheDamageCount" the URL was spelled with ("" for none, or for no URL),
// and |*every_notice| (when not null) whether the URL asks for every notice
// (it spells no "&lastTime=").
std::string SpellMsgServerUrl(Env* env, const std::string& dir, std::string* cert_unique_id,
                              std::string* damage_count = nullptr, bool* every_notice = nullptr);

}  // namespace wendle

#endif  // WENDLE_STATE_DAY_THROTTLE_H_
