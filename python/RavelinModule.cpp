// ravelin._ravelin, the native half of the ravelin package: the library's classes created by
// identifier or short name and called late bound, by member name, through the component layer,
// as the scripting host calls them.
//
// Values cross as Python's own: any buffer becomes a byte array holding exactly the bytes
// memoryview(x).tobytes() gives; str and os.PathLike texts, int, float, bool and None (an
// omitted optional argument) the automation types. Keys are texts of the code page the classes
// convert them through, or are refused. A bytearray passed where a member rewrites its argument
// is rewritten in place; a member with a byte-array parameter gives back what it left there, any
// other member its result. Failures are raised as ravelin.Error (file errors also as OSError,
// type mismatches also as TypeError). Objects keep to the thread that made them, as the
// library's apartment model asks; a long call, and the copy of a large argument, let other
// Python threads run, and take the interpreter back only to call an event handler.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/library/ClassTable.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/component/ServerModule.h"
#include "platform/component/Utf8.h"
#include "ravelin/FileLimits.h"

namespace py = pybind11;

namespace ravelin::python {
namespace {

using platform::ByteArray;
using platform::MemberKind;
using platform::Variant;
using platform::VarType;

// ---- errors --------------------------------------------------------------------------------

struct ErrorTypes {
    py::object error, fileError, typeMismatch;
};

ErrorTypes& errorTypes() {
    static ErrorTypes types;
    return types;
}

// The general errors of opening, reading, writing and deleting files.
constexpr std::array kFileErrors = {
    platform::errc::kBadFileName,    platform::errc::kFileNotFound,
    platform::errc::kDeviceIo,       platform::errc::kFileAlreadyExists,
    platform::errc::kDiskFull,       platform::errc::kPermissionDenied,
    platform::errc::kPathFileAccess, platform::errc::kPathNotFound,
};

// The pattern classes' missing-source error is one of the library's own, told by its fixed
// description: "Error in <class> EncryptFile procedure (Source file does not exist)."
bool isFileError(const platform::Error& e) {
    if (std::find(kFileErrors.begin(), kFileErrors.end(), e.number()) != kFileErrors.end())
        return true;
    return e.number() == platform::kObjectErrorBase &&
           e.description().ends_with(u"(Source file does not exist).");
}

const py::object& errorTypeOf(const platform::Error& e) {
    const ErrorTypes& types = errorTypes();
    if (isFileError(e)) return types.fileError;
    if (e.number() == platform::errc::kTypeMismatch) return types.typeMismatch;
    return types.error;
}

[[noreturn]] void raise(const platform::Error& e) {
    const py::tuple arguments =
        py::make_tuple(e.number(), platform::utf8(e.description()), platform::utf8(e.source()),
                       platform::utf8(e.hint()));
    PyErr_SetObject(errorTypeOf(e).ptr(), arguments.ptr());
    throw py::error_already_set();
}

// ---- names ---------------------------------------------------------------------------------

// Classes are registered per thread (module-level data is thread_local in the component layer),
// so every thread that creates an object first makes sure they are served on it.
void serveClassesOnThisThread() {
    // Built once for the process, by whichever thread gets here first. The registration below runs
    // on each call, because one made on another thread does not serve this one.
    static const platform::ServerModule module(classTable(), nullptr);
    module.registerInProcess();
}

// Works byte by byte. The lambda takes an unsigned char because std::tolower is undefined for the
// negative values a plain char can hold.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return lower(a) == lower(b);
}

// "Ravelin.clsTEA", "ravelin.clstea", "clsTEA" and "tea" all name the same class.
std::optional<std::string> identifierOf(std::string_view name) {
    const std::string wanted = lower(name);
    for (const auto& entry : classTable()) {
        // Entries without a create function cannot be made, so they match no name here and are
        // left out of classes() too.
        if (!entry.create) continue;
        const std::string id = lower(entry.progId);
        // For "Ravelin.clsTEA" the id is "ravelin.clstea", the part after the dot is "clstea", and
        // dropping three more letters leaves "tea". An identifier with no dot stays whole, since
        // npos + 1 is 0. The first entry that matches wins.
        const std::string className = id.substr(id.find('.') + 1);
        if (wanted == id || wanted == className ||
            (className.starts_with("cls") && wanted == className.substr(3))) {
            return std::string(entry.progId);
        }
    }
    return std::nullopt;
}

std::string typeName(const py::handle& value) {
    return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

// ---- buffers -------------------------------------------------------------------------------

// A view of a caller's buffer, with the reference that keeps its memory alive and its size fixed
// (an exporting bytearray refuses to resize while a view is held).
class BufferView {
public:
    // Strides, but no suboffsets: an exporter that needs them refuses the request.
    explicit BufferView(const py::handle& object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            throw py::type_error("ravelin: a " + typeName(object) +
                                 " is not a buffer of plain strided memory");
        }
    }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    ~BufferView() { PyBuffer_Release(&view_); }

    // The length of the bytes tobytes() would give.
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

    // Those bytes, in C order, read only where the exporter's shape and strides point. Needs no
    // interpreter: the caller may release it around the copy.
    ByteArray copy(std::size_t headroom) const {
        ByteArray out;
        out.reserve(size() + headroom);
        const auto* data = static_cast<const std::uint8_t*>(view_.buf);
        if (PyBuffer_IsContiguous(&view_, 'C')) {
            out.insert(out.end(), data, data + size());
        } else if (size() > 0) {
            out.resize(size());
            std::uint8_t* next = out.data();
            copyDimension(0, data, next);
        }
        return out;
    }

private:
    void copyDimension(int dimension, const std::uint8_t* from, std::uint8_t*& to) const {
        const auto itemSize = static_cast<std::size_t>(view_.itemsize);
        const Py_ssize_t count = view_.shape[dimension];
        const Py_ssize_t stride = view_.strides[dimension];
        if (dimension + 1 == view_.ndim) {
            if (stride == view_.itemsize) {  // a row of adjacent items
                const std::size_t run = static_cast<std::size_t>(count) * itemSize;
                std::memcpy(to, from, run);
                to += run;
                return;
            }
            for (Py_ssize_t i = 0; i < count; ++i, from += stride, to += itemSize)
                std::memcpy(to, from, itemSize);
            return;
        }
        for (Py_ssize_t i = 0; i < count; ++i, from += stride)
            copyDimension(dimension + 1, from, to);
    }

    Py_buffer view_{};
};

// Room for what a byte operation adds to its buffer (a frame's header and padding, DS2's fillers),
// so that growing it does not move the whole buffer.
constexpr std::size_t kGrowthHeadroom = 64;

ByteArray copyOutside(const BufferView& view) {
    const py::gil_scoped_release released;
    return view.copy(kGrowthHeadroom);
}

py::bytes toPyBytes(const ByteArray& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---- texts ---------------------------------------------------------------------------------

std::u16string textOf(const py::handle& text, std::string_view what) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8) {
        PyErr_Clear();
        throw py::value_error("ravelin: " + std::string(what) +
                              " holds a lone surrogate, which no text of the library can carry");
    }
    return platform::utf16(std::string_view(utf8, static_cast<std::size_t>(size)));
}

// Keys are texts of the classes' code page: any other character would become "?", and keys
// that differ only there would open each other's data.
std::u16string keyOf(const py::handle& key, std::string_view what) {
    if (!py::isinstance<py::str>(key)) {
        throw py::type_error("ravelin: " + std::string(what) + " must be a str, not " +
                             typeName(key));
    }
    std::u16string text = textOf(key, what);
    if (!platform::fitsCodePage(text)) {
        throw py::value_error(
            "ravelin: " + std::string(what) +
            " holds characters outside the Windows-1252 code page the classes use; each would "
            "become \"?\", so different keys would open the same data");
    }
    return text;
}

bool isKeyParameter(const platform::ParamInfo& param) {
    return (sameName(param.name, "Key") || sameName(param.name, "Password")) &&
           param.type == VarType::Text;
}

class Object;

// The two conversions are declared ahead of Object because its methods call them, while they in
// turn wrap and unwrap Objects.
py::object toPython(const Variant& value);

Variant numberOf(const py::handle& value) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0 && number >= INT32_MIN && number <= INT32_MAX)
        return Variant(static_cast<std::int32_t>(number));
    const double wide = PyLong_AsDouble(value.ptr());
    if (wide == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return Variant(wide);
}

Variant toVariant(const py::handle& value, std::string_view what);

// ---- the handlers' failures ----------------------------------------------------------------

// What a Python event handler raised during the call running on this thread. The library may
// swallow the C++ exception that carries it (the Boolean file operations do), so the call
// raises it again from here when it returns.
thread_local std::exception_ptr handlerFailure;

class HandlerFailureScope {
public:
    HandlerFailureScope() : outer_(std::exchange(handlerFailure, nullptr)) {}
    ~HandlerFailureScope() { handlerFailure = outer_; }
    void raiseIfAny() {
        if (handlerFailure) std::rethrow_exception(std::exchange(handlerFailure, nullptr));
    }

private:
    std::exception_ptr outer_;
};

// ---- members -------------------------------------------------------------------------------

// One line on what a member does, beside what its declaration says.
struct MemberNote {
    std::string_view name;
    std::string_view text;
};
constexpr MemberNote kMemberNotes[] = {
    {"EncryptByte", "Encrypts the bytes; a bytearray is also rewritten in place."},
    {"DecryptByte", "Decrypts the bytes; a bytearray is also rewritten in place."},
    {"EncryptString", "Encrypts the text, one byte per character of the Windows-1252 code page."},
    {"DecryptString", "Decrypts the text, one byte per character of the Windows-1252 code page."},
    {"EncryptFile", "Encrypts the source file into the destination file."},
    {"DecryptFile", "Decrypts the source file into the destination file."},
    {"EnHex", "The text's character codes as uppercase hexadecimal digits."},
    {"RandomNumber", "A random number between Lower and Upper."},
    {"RandomString", "A random text of Length characters."},
};

std::string_view noteOf(std::string_view name) {
    for (const auto& note : kMemberNotes) {
        if (note.name == name) return note.text;
    }
    return {};
}

std::string pythonTypeName(VarType type) {
    switch (type) {
        case VarType::Bool:
            return "bool";
        case VarType::I16:
        case VarType::I32:
        case VarType::Enum:
            return "int";
        case VarType::F64:
            return "float";
        case VarType::Text:
            return "str";
        case VarType::Bytes:
            return "bytes";
        case VarType::Object:
            return "Object";
        case VarType::Void:
        case VarType::Empty:
        case VarType::Missing:
            return "None";
        case VarType::Variant:
            break;
    }
    return "Any";
}

bool rewritesBytes(const platform::MemberInfo& member) {
    return std::any_of(member.params.begin(), member.params.end(),
                       [](const auto& p) { return p.type == VarType::Bytes && p.byRef; });
}

std::string resultTypeName(const platform::MemberInfo& member) {
    return rewritesBytes(member) ? "bytes" : pythonTypeName(member.result);
}

std::string parameterTypeName(const platform::ParamInfo& param) {
    std::string name = param.type == VarType::Bytes ? "Buffer" : pythonTypeName(param.type);
    if (param.optional && name != "Any") name += " | None";
    return name;
}

std::string signatureText(const platform::MemberInfo& member) {
    std::string text = member.name + "(";
    for (std::size_t i = 0; i < member.params.size(); ++i) {
        const auto& p = member.params[i];
        if (i) text += ", ";
        text += p.name + ": " + parameterTypeName(p);
        if (p.optional) text += " = None";
    }
    return text + ") -> " + resultTypeName(member);
}

std::string docOf(const std::string& identifier, const platform::MemberInfo& member) {
    std::string doc = signatureText(member) + "\n\n";
    if (const auto note = noteOf(member.name); !note.empty()) doc += std::string(note) + " ";
    doc += "A method of " + identifier + ", called late bound.";
    return doc;
}

py::object signatureOf(const platform::MemberInfo& member) {
    const py::module_ inspect = py::module_::import("inspect");
    const py::object parameter = inspect.attr("Parameter");
    const py::object positional = parameter.attr("POSITIONAL_OR_KEYWORD");
    py::list parameters;
    for (const auto& p : member.params) {
        py::dict options;
        options["annotation"] = parameterTypeName(p);
        if (p.optional) options["default"] = py::none();
        parameters.append(parameter(p.name, positional, **options));
    }
    return inspect.attr("Signature")(parameters,
                                     py::arg("return_annotation") = resultTypeName(member));
}

// An object of the library, reached late bound through its type information.
class Object {
public:
    // The thread that builds the wrapper becomes the one checkThread lets through. This also holds
    // for the wrappers toPython puts around objects a member returns.
    explicit Object(platform::ObjectRef object)
        : object_(std::move(object)), thread_(std::this_thread::get_id()) {}

    const platform::ObjectRef& ref() const { return object_; }
    std::string identifier() const { return object_->classInfo().progId(); }

    // Calls a method or reads a property; see the module's comment for what comes back.
    py::object call(const std::string& name, const py::args& args, const py::kwargs& kwargs) {
        Outcome outcome = run(name, args, kwargs);
        const auto& params = outcome.member.params;
        for (std::size_t i = 0; i < params.size() && i < outcome.values.size(); ++i) {
            if (params[i].type == VarType::Bytes && params[i].byRef)
                return argumentAfter(outcome, args, i);
        }
        return toPython(outcome.result);
    }

    // The member's result and every argument as the member left it, for callers that want
    // exactly what the late-bound call gives.
    py::tuple invokeRaw(const std::string& name, const py::args& args, const py::kwargs& kwargs) {
        Outcome outcome = run(name, args, kwargs);
        py::list after;
        for (std::size_t i = 0; i < outcome.values.size(); ++i)
            after.append(argumentAfter(outcome, args, i));
        return py::make_tuple(toPython(outcome.result), after);
    }

    // Writes a property; `put("Key", 128, "text")` gives a property its own arguments first.
    void put(const std::string& name, const py::args& args) {
        const platform::MemberInfo& member =
            memberNamed(name, {MemberKind::PropertyPut, MemberKind::PropertyPutRef});
        // The written value is the last argument, whatever the property's own arguments left
        // out before it (Twofish's MinKeyLength); Key's value is the key.
        const bool writesKey = sameName(member.name, "Key") && !member.params.empty() &&
                               member.params.back().type == VarType::Text;
        std::vector<Variant> values;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const bool isValue = i + 1 == args.size();
            const std::string what =
                member.name + "'s " +
                (isValue || i >= member.params.size() ? "value" : member.params[i].name);
            values.push_back(isValue && writesKey ? Variant(keyOf(args[i], "the key"))
                                                  : toVariant(args[i], what));
        }
        invoke(member, values);
    }

    int connect(const std::string& eventName, py::function handler) {
        checkThread();
        const auto& events = object_->classInfo().events;
        const auto event = std::find_if(events.begin(), events.end(),
                                        [&](const auto& e) { return sameName(e.name, eventName); });
        if (event == events.end()) {
            throw py::attribute_error(identifier() + " has no event " + eventName);
        }
        const platform::DispId id = event->id;
        return object_->eventSource().connect(
            [id, handler = std::move(handler)](platform::DispId raised, std::span<Variant> args) {
                if (raised != id) return;
                const py::gil_scoped_acquire gil;
                try {
                    py::tuple values(args.size());
                    for (std::size_t i = 0; i < args.size(); ++i) values[i] = toPython(args[i]);
                    handler(*values);
                } catch (...) {
                    handlerFailure = std::current_exception();
                    throw;
                }
            });
    }

    void disconnect(int cookie) {
        checkThread();
        object_->eventSource().disconnect(cookie);
    }

    std::vector<std::string> memberNames() const {
        std::vector<std::string> names;
        for (const auto& m : object_->classInfo().members) {
            // Members are looked up by name and kind, so a property that can be read and written
            // may stand in the table twice under one name. The name keeps its first place.
            if (std::find(names.begin(), names.end(), m.name) == names.end())
                names.push_back(m.name);
        }
        return names;
    }

    const platform::MemberInfo* find(const std::string& name, MemberKind kind) const {
        return object_->classInfo().findByName(name, kind);
    }

private:
    // member refers to the entry found in the class information and is not a copy, so an Outcome
    // is used up inside the call that asked for it.
    struct Outcome {
        const platform::MemberInfo& member;
        std::vector<Variant> values;  // the arguments as the member left them
        Variant result;
    };

    // The path shared by call and invokeRaw: find the member, convert the arguments, call, then
    // copy byte arrays back. writeBack must come before the return statement, which moves values
    // away. A method is preferred to a property of the same name.
    Outcome run(const std::string& name, const py::args& args, const py::kwargs& kwargs) {
        const platform::MemberInfo& member =
            memberNamed(name, {MemberKind::Method, MemberKind::PropertyGet});
        std::vector<Variant> values = lineUp(member, args, kwargs);
        Variant result = invoke(member, values);
        writeBack(member, args, values);
        return {member, std::move(values), std::move(result)};
    }

    // Argument i as the member left it. Bytes are moved out and freed once copied; a bytearray
    // argument already holds them (writeBack), and is copied from there.
    static py::object argumentAfter(Outcome& outcome, const py::args& args, std::size_t i) {
        Variant& value = outcome.values[i];
        if (value.type() != VarType::Bytes) return toPython(value);
        if (i < args.size() && PyByteArray_Check(args[i].ptr())) {
            PyObject* copy = PyBytes_FromObject(args[i].ptr());
            if (!copy) throw py::error_already_set();
            return py::reinterpret_steal<py::bytes>(copy);
        }
        const ByteArray bytes = std::move(value.bytesRef());
        return toPyBytes(bytes);
    }

    // Stops the use before it reaches the library, so it shows up in Python as a ValueError and
    // not as ravelin.Error.
    void checkThread() const {
        if (std::this_thread::get_id() != thread_) {
            throw py::value_error("ravelin: an object is used on the thread that created it");
        }
    }

    const platform::MemberInfo& memberNamed(const std::string& name,
                                            std::initializer_list<MemberKind> kinds) const {
        checkThread();
        for (const MemberKind kind : kinds) {
            if (const auto* member = find(name, kind)) return *member;
        }
        raise(platform::Error::standard(platform::errc::kNotSupported,
                                        platform::utf16(identifier() + "." + name)));
    }

    // The arguments in declared order, each converted as its parameter asks.
    std::vector<Variant> lineUp(const platform::MemberInfo& member, const py::args& args,
                                const py::kwargs& kwargs) {
        const auto& params = member.params;
        if (args.size() > params.size())
            raise(platform::Error::standard(platform::errc::kWrongArgumentCount));
        std::vector<py::handle> given(args.begin(), args.end());
        for (const auto& [key, value] : kwargs) {
            const std::string name = py::str(key).cast<std::string>();
            const auto param = std::find_if(params.begin(), params.end(),
                                            [&](const auto& p) { return sameName(p.name, name); });
            if (param == params.end()) {
                throw py::type_error(member.name + "() has no parameter " + name);
            }
            const auto index = static_cast<std::size_t>(param - params.begin());
            if (index < given.size() && given[index]) {
                throw py::type_error(member.name + "() got two values for " + param->name);
            }
            if (given.size() <= index) given.resize(index + 1);
            given[index] = value;
        }
        checkEncryptionLimit(member, given);
        std::vector<Variant> values;
        for (std::size_t i = 0; i < given.size(); ++i) {
            const std::string what = member.name + "()'s " + params[i].name;
            if (!given[i] || given[i].is_none())
                values.push_back(Variant::missing());
            else if (isKeyParameter(params[i]))
                values.push_back(Variant(keyOf(given[i], what)));
            else
                values.push_back(toVariant(given[i], what));
        }
        return values;
    }

    // A buffer longer than the class can encrypt is refused before it is copied, as the class
    // itself would refuse it: with its key argument applied first, then error 6. The limit the
    // class states is its file operations'; the byte operation's may be a few bytes above it, so
    // only a length beyond both is refused here, and the class decides the few between. A class
    // whose key is a byte array (DS2: it may lengthen the caller's key before it refuses) is left
    // to refuse by itself.
    void checkEncryptionLimit(const platform::MemberInfo& member,
                              const std::vector<py::handle>& given) {
        constexpr std::uint64_t kByteOperationMargin = 64;
        if (!sameName(member.name, "EncryptByte") || given.empty() || !given[0]) return;
        const auto& params = member.params;
        if (std::any_of(params.begin() + 1, params.end(),
                        [](const auto& p) { return p.type == VarType::Bytes; }))
            return;
        const auto* limits = platform::queryInterface<FileLimits>(object_);
        if (!limits || !PyObject_CheckBuffer(given[0].ptr())) return;
        const std::uint64_t limit = limits->largestSourceToEncrypt();
        if (limit >= FileLimits::kNoLimit - kByteOperationMargin ||
            BufferView(given[0]).size() <= limit + kByteOperationMargin)
            return;
        for (std::size_t i = 1; i < given.size(); ++i) {
            if (!given[i] || !isKeyParameter(params[i])) continue;
            if (py::isinstance<py::str>(given[i]) && py::len(given[i]) > 0)
                put(params[i].name, py::make_tuple(given[i]));
        }
        raise(platform::Error::standard(platform::errc::kOverflow));
    }

    Variant invoke(const platform::MemberInfo& member, std::vector<Variant>& values) {
        HandlerFailureScope handlers;
        try {
            Variant result;
            {
                const py::gil_scoped_release released;
                result = object_->invoke(member.id, member.kind, values);
            }
            handlers.raiseIfAny();
            return result;
        } catch (const platform::Error& e) {
            handlers.raiseIfAny();
            raise(e);
        }
    }

    // A bytearray handed to a by-reference parameter takes what the member left there.
    static void writeBack(const platform::MemberInfo& member, const py::args& args,
                          std::vector<Variant>& values) {
        for (std::size_t i = 0; i < args.size() && i < member.params.size(); ++i) {
            if (!member.params[i].byRef || !PyByteArray_Check(args[i].ptr())) continue;
            ByteArray bytes = std::move(values[i].bytesRef());
            PyObject* target = args[i].ptr();
            if (PyByteArray_Resize(target, static_cast<Py_ssize_t>(bytes.size())) != 0)
                throw py::error_already_set();
            std::copy(bytes.begin(), bytes.end(),
                      reinterpret_cast<std::uint8_t*>(PyByteArray_AsString(target)));
        }
    }

    platform::ObjectRef object_;
    std::thread::id thread_;
};

// A method of one object, as an attribute gives it: callable, with the signature and the
// description its type information gives.
class Method {
public:
    Method(py::object self, const platform::MemberInfo& member)
        : self_(std::move(self)), member_(member) {}

    py::object operator()(const py::args& args, const py::kwargs& kwargs) const {
        return self_.cast<Object&>().call(member_.name, args, kwargs);
    }
    const std::string& name() const { return member_.name; }
    py::object signature() const { return signatureOf(member_); }
    std::string doc() const { return docOf(self_.cast<Object&>().identifier(), member_); }

private:
    py::object self_;
    const platform::MemberInfo& member_;  // the class's type information lives for the process
};

Variant toVariant(const py::handle& value, std::string_view what) {
    if (value.is_none()) return Variant::missing();
    if (py::isinstance<py::bool_>(value)) return Variant(value.cast<bool>());
    if (py::isinstance<py::int_>(value)) return numberOf(value);
    if (py::isinstance<py::float_>(value)) return Variant(value.cast<double>());
    if (py::isinstance<py::str>(value)) return Variant(textOf(value, what));
    if (py::hasattr(value, "__fspath__")) {
        const py::object path = py::module_::import("os").attr("fsdecode")(value);
        return Variant(textOf(path, what));
    }
    if (PyObject_CheckBuffer(value.ptr())) return Variant(copyOutside(BufferView(value)));
    if (py::isinstance<Object>(value)) return Variant(value.cast<Object&>().ref());
    throw py::type_error("ravelin: " + std::string(what) + " cannot be a " + typeName(value));
}

// Empty and Missing both become None, but None goes back through toVariant as Missing, so an Empty
// value does not survive the round trip. The two integer widths likewise both become int.
py::object toPython(const Variant& value) {
    switch (value.type()) {
        case Variant::Type::Empty:
        case Variant::Type::Missing:
            return py::none();
        case Variant::Type::Bool:
            return py::bool_(value.toBool());
        case Variant::Type::I16:
        case Variant::Type::I32:
            return py::int_(value.toI32());
        case Variant::Type::F64:
            return py::float_(value.toF64());
        case Variant::Type::Text:
            return py::str(platform::utf8(value.toText()));
        case Variant::Type::Bytes:
            return toPyBytes(value.toBytes());
        case Variant::Type::Object:
            // Each conversion makes a new wrapper, so getting the same library object twice gives
            // two Python objects that "is" tells apart. A null reference becomes None.
            return value.toObject() ? py::cast(Object(value.toObject())) : py::none();
        case Variant::Type::Variant:  // the rest name declarations only; no value holds them
        case Variant::Type::Enum:
        case Variant::Type::Void:
            break;
    }
    return py::none();
}

py::object attributeOf(py::object self, const std::string& name) {
    Object& object = self.cast<Object&>();
    if (const auto* method = object.find(name, MemberKind::Method)) {
        return py::cast(Method(self, *method));
    }
    // A property without arguments reads as an attribute.
    if (object.find(name, MemberKind::PropertyGet)) {
        return object.call(name, py::args(), py::kwargs());
    }
    if (const auto* put = object.find(name, MemberKind::PropertyPut)) {
        throw py::attribute_error(object.identifier() + "." + put->name +
                                  " is write-only: set it (object." + put->name +
                                  " = ...) or pass it as a method's argument");
    }
    throw py::attribute_error(object.identifier() + " has no member " + name);
}

// Turns any accepted spelling into the table's own identifier before asking for the object. An
// unknown name is stopped before createObject, so that the error can carry a hint pointing to
// classes(). Either failure reaches Python as ravelin.Error.
Object create(const std::string& name) {
    serveClassesOnThisThread();
    const auto identifier = identifierOf(name);
    if (!identifier) {
        raise(platform::Error::standard(
            platform::errc::kCannotCreateObject, platform::utf16(name),
            platform::utf16("no class " + name + " (ravelin.classes() lists them)")));
    }
    try {
        return Object(platform::createObject(*identifier));
    } catch (const platform::Error& e) {
        raise(e);
    }
}

std::vector<std::pair<std::string, std::string>> classes() {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& entry : classTable()) {
        if (entry.create) list.emplace_back(entry.progId, entry.description);
    }
    // Pairs compare by their first half first, so the list is ordered by identifier.
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace
}  // namespace ravelin::python

PYBIND11_MODULE(_ravelin, m) {
    using namespace ravelin::python;
    m.doc() = "The native half of the ravelin package; import ravelin instead.";
    m.attr("__version__") = RAVELIN_VERSION;
    const py::module_ errors = py::module_::import("ravelin._errors");
    errorTypes() = {errors.attr("Error"), errors.attr("FileError"),
                    errors.attr("TypeMismatchError")};

    py::class_<Object>(m, "Object", "An object of one of the library's classes.")
        .def_property_readonly("identifier", &Object::identifier,
                               "The class's identifier, such as \"Ravelin.clsTEA\".")
        .def("invoke", &Object::invokeRaw, py::arg("name"),
             "invoke(name, *args, **kwargs) -> (result, arguments): the late-bound call itself.")
        .def("put", &Object::put, py::arg("name"),
             "put(name, *args): writes a property, its own arguments first and the value last.")
        .def("connect", &Object::connect, py::arg("event"), py::arg("handler"),
             "connect(event, handler) -> cookie: calls handler(*arguments) for each event.")
        .def("disconnect", &Object::disconnect, py::arg("cookie"),
             "disconnect(cookie): stops the handler that connect() gave the cookie for.")
        .def("__getattr__", &attributeOf)
        .def("__setattr__", [](Object& object, const std::string& name,
                               py::object value) { object.put(name, py::make_tuple(value)); })
        .def("__dir__", &Object::memberNames)
        .def("__repr__",
             [](const Object& object) { return "<ravelin.Object " + object.identifier() + ">"; });

    py::class_<Method>(m, "Method", "A method of an object of the library.")
        .def("__call__", &Method::operator())
        .def_property_readonly("name", &Method::name)
        .def_property_readonly("__signature__", &Method::signature)
        .def_property_readonly("__doc__", &Method::doc)
        .def("__repr__",
             [](const Method& method) { return "<ravelin method " + method.name() + ">"; });

    m.def("create", &create, py::arg("name"),
          "create(name) -> Object: by identifier (\"Ravelin.clsBlowfish\", any case) or short "
          "name (\"blowfish\").");
    m.def("classes", &classes, "classes() -> [(identifier, description)], sorted.");
}
