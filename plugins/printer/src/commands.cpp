/*
 * Command handlers for the printer plugin. Each real print command decodes its payload, then
 * checks and decodes the base64 job data on the calling thread. A failure in either step is
 * answered there, with no worker job queued. Only a valid job is submitted to the worker pool,
 * where the transport opens, writes and closes its device. Failures inside the job reach the page
 * through reply.fail with code "printer". Commands that exist only in the Android build still
 * decode their arguments, so malformed ones get the bad-arguments answer before the unsupported
 * one.
 */
#include "plugins/printer/src/commands.h"

#include <exception>

#include "plugins/printer/src/models.h"

namespace dravona::printer {

namespace {

// Every plugin failure goes out under the same code "printer"; the sentence from
// PrinterError::text() is what the page shows.
void failWith(const Reply& reply, const PrinterError& e) {
  reply.fail(e.text(), json{{"code", "printer"}});
}

// Runs a job on a worker; a job that throws answers "Pekerjaan cetak terhenti: " and why.
void onWorker(const std::shared_ptr<PluginEnv>& env, Reply reply, std::function<json()> job) {
  // Reply and job are captured by value because the handler returns before the worker runs; the
  // reply is answered from the worker thread.
  env->workers.submit([reply, job = std::move(job)] {
    try {
      reply.ok(job());
    } catch (const PrinterFailure& f) {
      failWith(reply, f.error());
    } catch (const std::exception& e) {
      failWith(reply, PrinterError::sentence(std::string("Pekerjaan cetak terhenti: ") + e.what()));
    } catch (...) {
      failWith(reply, PrinterError::sentence("Pekerjaan cetak terhenti: kesalahan tidak dikenal"));
    }
  });
}

// A finished job answers JSON null on success; a failure becomes a PrinterFailure, which onWorker
// turns into the reply.
json answerOf(const JobOutcome& outcome) {
  if (outcome) throw PrinterFailure(*outcome);
  return nullptr;
}

// The job's bytes, or the reply already answered with the plugin's error.
std::optional<std::vector<uint8_t>> jobBytes(const std::string& data, const Reply& reply) {
  // Oversized or malformed job data is answered here, before any worker is used.
  JobBytes job = decodeJobData(data);
  if (job.error) {
    failWith(reply, *job.error);
    return std::nullopt;
  }
  return std::move(job.bytes);
}

void listSerialPortsCmd(const std::shared_ptr<PluginEnv>& env, const json&, Reply reply) {
  onWorker(env, reply, [] {
    auto list = listSerialPorts();
    if (list.error) throw PrinterFailure(*list.error);
    return toJson(list.entries);
  });
}

void printSerialCmd(const std::shared_ptr<PluginEnv>& env, const json& args, Reply reply) {
  // A BadPayload thrown by the decoder escapes this handler to the wrapper in
  // registerPrinterPlugin, which answers bad_arguments.
  SerialPrintRequest r = decodeSerialPrint(args);
  auto bytes = jobBytes(r.data, reply);
  if (!bytes) return;
  // The captured env shared_ptr keeps the plugin options alive while the job runs.
  onWorker(env, reply, [env, r, bytes = std::move(*bytes)] {
    return answerOf(printSerial(r.path, r.baud, bytes, env->options.serial));
  });
}

void printLanCmd(const std::shared_ptr<PluginEnv>& env, const json& args, Reply reply) {
  LanPrintRequest r = decodeLanPrint(args);
  auto bytes = jobBytes(r.data, reply);
  if (!bytes) return;
  onWorker(env, reply, [env, r, bytes = std::move(*bytes)] {
    return answerOf(printLan(r.host, r.port, bytes, env->options.lan));
  });
}

void listSystemPrintersCmd(const std::shared_ptr<PluginEnv>& env, const json&, Reply reply) {
  onWorker(env, reply, [env] {
    auto list = listSystemPrinters(env->options.spool);
    if (list.error) throw PrinterFailure(*list.error);
    return toJson(list.entries);
  });
}

void printSpoolCmd(const std::shared_ptr<PluginEnv>& env, const json& args, Reply reply) {
  SpoolPrintRequest r = decodeSpoolPrint(args);
  auto bytes = jobBytes(r.data, reply);
  if (!bytes) return;
  onWorker(env, reply, [env, r, bytes = std::move(*bytes)] {
    return answerOf(printSpool(r.queue, bytes, env->options.spool));
  });
}

// Commands of the Android build: the argument is still decoded, then refused.
template <auto Decode>
void unsupportedCmd(const std::shared_ptr<PluginEnv>&, const json& args, Reply reply) {
  // The decoded value is discarded; the call exists only so bad arguments throw before the
  // refusal.
  Decode(args);
  failWith(reply, PrinterError::unsupported());
}

void unsupportedNoArgs(const std::shared_ptr<PluginEnv>&, const json&, Reply reply) {
  failWith(reply, PrinterError::unsupported());
}

}  // namespace

// The runtime_error message is the same sentence the page would show, so generic handlers print
// something meaningful.
PrinterFailure::PrinterFailure(PrinterError e)
    : std::runtime_error(e.text()), error_(std::move(e)) {}

const std::vector<std::pair<std::string, PluginHandler>>& pluginHandlers() {
  // Table order is also the order printerCommandNames lists.
  static const std::vector<std::pair<std::string, PluginHandler>> table = {
      {"list_serial_ports", listSerialPortsCmd},
      {"print_serial", printSerialCmd},
      {"print_lan", printLanCmd},
      {"list_system_printers", listSystemPrintersCmd},
      {"print_spool", printSpoolCmd},
      {"print", unsupportedCmd<decodePrint>},
      {"print_usb", unsupportedCmd<decodeUsbPrint>},
      {"request_usb_permission", unsupportedCmd<decodeUsbTarget>},
      {"list_devices", unsupportedNoArgs},
      {"list_usb_devices", unsupportedNoArgs},
      {"print_page", unsupportedCmd<decodePrintPage>},
  };
  return table;
}

}  // namespace dravona::printer
