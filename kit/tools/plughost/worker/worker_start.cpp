#include "tools/plughost/worker/worker_start.h"

#include "tools/plughost/channel/channel_records.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

// One argument as the C runtime splits a command line.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(character);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring HandleWord(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

// The list of handles a new process inherits, and no others.
class InheritedOnly {
 public:
  explicit InheritedOnly(std::vector<HANDLE> handles) {
    for (const HANDLE handle : handles) {
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      usable_ = false;
    }
  }
  ~InheritedOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedOnly(const InheritedOnly&) = delete;
  InheritedOnly& operator=(const InheritedOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST List() const { return usable_ ? list_ : nullptr; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool usable_ = true;
};

}  // namespace

bool OwnedPipe::Make(SECURITY_ATTRIBUTES& inheritable) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // Room for what a call writes before the worker reads it after the call.
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 20)) return false;
  read.reset(readEnd);
  write.reset(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE twin = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), readEnd, GetCurrentProcess(), &twin, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  workerRead.reset(twin);
  return true;
}
void OwnedPipe::ForWorkerOnly() {
  write.reset();
  workerRead.reset();
}
std::wstring OwnedPipe::Left() const {
  std::string bytes;
  char buffer[4096];
  DWORD available = 0;
  DWORD got = 0;
  while (bytes.size() < (1u << 20) &&
         PeekNamedPipe(read.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
         ReadFile(read.get(), buffer, sizeof buffer < available ? sizeof buffer : available, &got,
                  nullptr) &&
         got > 0) {
    bytes.append(buffer, got);
  }
  return FromBytes(bytes.data(), bytes.size());
}

std::wstring StartWorker(const std::vector<std::wstring>& arguments, StartedWorker* worker) {
  const auto cannot = [](const wchar_t* doing) {
    return L"plughost cannot " + std::wstring(doing) + L" (Windows error " +
           std::to_wstring(GetLastError()) + L")";
  };
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE channelRead = nullptr;
  HANDLE channelWrite = nullptr;
  if (!CreatePipe(&channelRead, &channelWrite, &inheritable, 0)) return cannot(L"make a pipe");
  worker->channelReader.reset(channelRead);
  OwnedHandle channelWriter(channelWrite);
  SetHandleInformation(channelRead, HANDLE_FLAG_INHERIT, 0);
  // The plugin's standard output and error: the worker reads them after each
  // call, to say which call wrote (an inheritable twin of each read end is
  // its); what is left when it ends is read here.
  OwnedPipe& output = worker->output;
  OwnedPipe& error = worker->error;
  if (!output.Make(inheritable) || !error.Make(inheritable)) return cannot(L"make a pipe");
  const OwnedHandle nothingIn(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));

  wchar_t self[MAX_PATH * 4];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring commandLine = Quoted(std::wstring(self, selfLength)) + L" " + kWorkerFlag + L" " +
                             HandleWord(channelWrite) + L" " + HandleWord(output.workerRead.get()) +
                             L" " + HandleWord(error.workerRead.get());
  for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);

  // Every process the worker starts is in its job, and ends with it.
  worker->job.reset(CreateJobObjectW(nullptr, nullptr));
  const HANDLE job = worker->job.get();
  if (job == nullptr) return cannot(L"make a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothingIn.get();
  startup.StartupInfo.hStdOutput = output.write.get();
  startup.StartupInfo.hStdError = error.write.get();
  // The worker inherits these alone, not plughost's own standard handles,
  // which a plugin could otherwise write lines of plughost's form to.
  const InheritedOnly inheritedOnly({channelWrite, output.write.get(), error.write.get(),
                                     output.workerRead.get(), error.workerRead.get(),
                                     nothingIn.get()});
  startup.lpAttributeList = inheritedOnly.List();
  PROCESS_INFORMATION process{};
  const auto startWorker = [&] {
    const DWORD flags =
        CREATE_SUSPENDED | (startup.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup.StartupInfo, &process) != FALSE;
  };
  bool workerStarted = startWorker();
  if (!workerStarted && startup.lpAttributeList != nullptr) {
    // A system without handle lists: every inheritable handle goes.
    startup.lpAttributeList = nullptr;
    workerStarted = startWorker();
  }
  if (!workerStarted) return cannot(L"start a worker process");
  worker->child.reset(process.hProcess);
  worker->childThread.reset(process.hThread);
  worker->processId = process.dwProcessId;
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    TerminateProcess(process.hProcess, kOwnFailure);
    return cannot(L"put its worker in a job object");
  }
  ResumeThread(process.hThread);
  // Only the worker writes now, so each pipe ends with the last process
  // that holds it.
  channelWriter.reset();
  output.ForWorkerOnly();
  error.ForWorkerOnly();
  return L"";
}

}  // namespace plughost
