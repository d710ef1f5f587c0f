// Bridge commands of sign-in, the session, the device credential and the account pages. The
// "session" event that publishes every change of the session comes from AppServices.
#include "core/app/app.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/errors.h"
#include "core/session/device_name.h"

namespace dravona {

namespace {

// Area tag handed to onWorker with each session command in this file that runs on a worker.
inline constexpr const char* LOG_AREA = "[session]";

// Runs `work` with the session on a worker and answers with what it returns.
void withSession(AppServices& s, Reply reply, std::function<json(SessionService& session)> work) {
  // Only the session pointer and the work are captured, both by value, so the worker body never
  // reads `s` itself. onWorker gets the reply and answers with the JSON the work returns, or with
  // the error it throws.
  onWorker(s.ctx, LOG_AREA, std::move(reply),
           [session = s.session, work = std::move(work)] { return work(*session); });
}

// The action runs first and the snapshot is taken after it, so the reply carries the state the
// action produced. If the action throws, no snapshot is taken and the error leaves through the
// worker.
json snapshotAfter(SessionService& session, const std::function<void()>& action) {
  action();
  return session.snapshot();
}

// Answered at once on the calling thread from the current snapshot, with no worker hop; it only
// reads the session.
json sessionState(AppServices& s, const json&) { return s.session->snapshot(); }

// Reloads the session on a worker, then answers with the fresh snapshot.
void sessionRefresh(AppServices& s, const json&, Reply reply) {
  withSession(s, reply, [](SessionService& session) {
    return snapshotAfter(session, [&] { session.reloadSession(); });
  });
}

// Email and password are checked here, before the worker hop, so a missing one fails at once
// without touching the session. The device name and user agent are optional and may be empty.
void signIn(AppServices& s, const json& a, Reply reply) {
  std::string email = requiredTextArg(a, "email", "Email wajib diisi.");
  std::string password = requiredTextArg(a, "password", "Kata sandi wajib diisi.");
  std::string name = textArg(a, "deviceName");
  std::string ua = textArg(a, "userAgent");
  // `[=]` copies the four strings into the worker lambda, so the work does not depend on `a`,
  // which is only a reference held during this call. The inner `[&]` refers to those copies, which
  // live as long as the outer lambda runs.
  withSession(s, reply, [=](SessionService& session) {
    return snapshotAfter(session, [&] { session.signIn(email, password, name, ua); });
  });
}

// Four fields are required and are checked in the order name, email, password, shop name, so the
// first missing one is the one reported. Phone, device name and user agent are optional.
void signUp(AppServices& s, const json& a, Reply reply) {
  std::string name = requiredTextArg(a, "name", "Nama wajib diisi.");
  std::string email = requiredTextArg(a, "email", "Email wajib diisi.");
  std::string password = requiredTextArg(a, "password", "Kata sandi wajib diisi.");
  std::string toko = requiredTextArg(a, "tokoName", "Nama toko wajib diisi.");
  std::string phone = textArg(a, "phone");
  std::string device = textArg(a, "deviceName");
  std::string ua = textArg(a, "userAgent");
  withSession(s, reply, [=](SessionService& session) {
    return snapshotAfter(session,
                         [&] { session.signUp(name, email, password, toko, phone, device, ua); });
  });
}

// Signs out on a worker and answers with the snapshot taken afterwards.
void signOut(AppServices& s, const json&, Reply reply) {
  withSession(s, reply, [](SessionService& session) {
    return snapshotAfter(session, [&] { session.signOut(); });
  });
}

// The tenant id is required before the hop. The reply is the snapshot taken after the switch.
void switchToko(AppServices& s, const json& a, Reply reply) {
  std::string tenantId = requiredTextArg(a, "tenantId", "Toko belum dipilih.");
  withSession(s, reply, [=](SessionService& session) {
    return snapshotAfter(session, [&] { session.switchToko(tenantId); });
  });
}

// Answers only with the value createToko returns, under "tokoName", and not with a session
// snapshot.
void createToko(AppServices& s, const json& a, Reply reply) {
  std::string name = requiredTextArg(a, "name", "Nama toko wajib diisi.");
  withSession(s, reply, [=](SessionService& session) {
    return json{{"tokoName", session.createToko(name)}};
  });
}

// The memberships are wrapped under "memberships" rather than returned bare.
void listMemberships(AppServices& s, const json&, Reply reply) {
  withSession(s, reply, [](SessionService& session) {
    return json{{"memberships", session.listMemberships()}};
  });
}

// Passes the service's own JSON through unchanged, with no snapshot.
void verifyEmail(AppServices& s, const json& a, Reply reply) {
  std::string token = requiredTextArg(a, "token", "Tautan verifikasi tidak lengkap.");
  withSession(s, reply, [=](SessionService& session) { return session.verifyEmail(token); });
}

// Takes no arguments; the service's reply is passed through as it is.
void resendVerification(AppServices& s, const json&, Reply reply) {
  withSession(s, reply, [](SessionService& session) { return session.resendVerification(); });
}

// The reply is a fixed {ok: true} whenever the service call returns without throwing; nothing from
// the service reaches the caller.
void requestPasswordReset(AppServices& s, const json& a, Reply reply) {
  std::string email = requiredTextArg(a, "email", "Email wajib diisi.");
  withSession(s, reply, [=](SessionService& session) {
    session.requestPasswordReset(email);
    return json{{"ok", true}};
  });
}

// Both token and password are required, token first. The service's JSON answers the command.
void setPasswordWithToken(AppServices& s, const json& a, Reply reply) {
  std::string token = requiredTextArg(a, "token", "Tautan atur kata sandi tidak lengkap.");
  std::string password = requiredTextArg(a, "password", "Kata sandi wajib diisi.");
  withSession(s, reply, [=](SessionService& session) {
    return session.setPasswordWithToken(token, password);
  });
}

// The name is required; the reply is the snapshot taken after the update.
void updateOwnName(AppServices& s, const json& a, Reply reply) {
  std::string name = requiredTextArg(a, "name", "Nama wajib diisi.");
  withSession(s, reply, [=](SessionService& session) {
    return snapshotAfter(session, [&] { session.updateOwnName(name); });
  });
}

void sendOwnPasswordLink(AppServices& s, const json&, Reply reply) {
  withSession(s, reply, [](SessionService& session) { return session.sendOwnPasswordLink(); });
}

// The refreshed credential is turned into JSON by its own toJson.
void refreshDeviceToken(AppServices& s, const json&, Reply reply) {
  withSession(s, reply,
              [](SessionService& session) { return session.refreshDeviceToken().toJson(); });
}

// Synchronous. The clock's current milliseconds are passed so the status is judged against now.
json deviceStatus(AppServices& s, const json&) {
  return s.session->device().toJson(s.ctx.clock.nowMs());
}

// Answers a bare JSON boolean, not an object.
json hasSignedInOnThisDeviceCommand(AppServices& s, const json&) {
  return json(hasSignedInOnThisDevice(*s.device));
}

// Synchronous; the focus is noted on the calling thread and a fixed {ok: true} is returned.
json sessionWindowFocus(AppServices& s, const json&) {
  s.session->noteWindowFocus();
  return json{{"ok", true}};
}

// The dismissal happens first, so the snapshot returned already reflects it.
json graceNoticeDismiss(AppServices& s, const json&) {
  s.session->dismissGraceNotice();
  return s.session->snapshot();
}

}  // namespace

// The table mixes two handler shapes. Those returning json answer on the calling thread; those
// taking a Reply answer later from a worker through withSession.
void registerSessionCommands(AppContext& ctx, AppServices& services) {
  registerCommands(ctx.bridge, services,
                   {
                       {"session_state", sessionState},
                       {"session_refresh", sessionRefresh},
                       {"sign_in", signIn},
                       {"sign_up", signUp},
                       {"sign_out", signOut},
                       {"switch_toko", switchToko},
                       {"create_toko", createToko},
                       {"list_memberships", listMemberships},
                       {"verify_email", verifyEmail},
                       {"resend_verification", resendVerification},
                       {"request_password_reset", requestPasswordReset},
                       {"set_password_with_token", setPasswordWithToken},
                       {"update_own_name", updateOwnName},
                       {"send_own_password_link", sendOwnPasswordLink},
                       {"refresh_device_token", refreshDeviceToken},
                       {"device_status", deviceStatus},
                       {"has_signed_in_on_this_device", hasSignedInOnThisDeviceCommand},
                       {"session_window_focus", sessionWindowFocus},
                       {"grace_notice_dismiss", graceNoticeDismiss},
                   });
}

}  // namespace dravona
