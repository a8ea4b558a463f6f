// The ravelin Python module: the library's classes created by identifier or short name and called
// late bound, by member name, through the component layer, as the scripting host calls them.
//
// Values cross as Python's own: bytes, bytearray and other buffers become byte arrays, str and
// os.PathLike texts, int, float, bool and None (an omitted optional argument) the automation
// types. A bytearray passed where a member rewrites its argument is rewritten in place; a member
// with a byte-array parameter gives back what it left there, any other member its result.
// Failures are raised as ravelin.Error with the number, description and source of the
// library's error. Objects keep to the thread that made them, as the library's apartment model
// asks; a long call lets other Python threads run, and takes the interpreter back only to call
// an event handler.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cipher/library/ClassTable.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/component/ServerModule.h"
#include "platform/component/Utf8.h"

namespace py = pybind11;

namespace ravelin::python {
namespace {

using platform::MemberKind;
using platform::Variant;
using platform::VarType;

// The module's exception type, defined in Python so that it has a plain constructor.
constexpr char kErrorClass[] = R"py(
class Error(Exception):
    """A failure of the library: its number, description and source, and a hint when the
    library knows what to do about it."""

    def __init__(self, number, description, source="", hint=""):
        super().__init__(number, description, source, hint)
        self.number = number
        self.description = description
        self.source = source
        self.hint = hint

    def __str__(self):
        text = 'error %d "%s"' % (self.number, self.description)
        if self.source:
            text += " (%s)" % self.source
        if self.hint:
            text += ": " + self.hint
        return text
)py";

// Empty until the module's initialisation stores the Error class here, so raise depends on that
// step having run.
py::object& errorType() {
    static py::object type;
    return type;
}

// Python unpacks the tuple into the constructor's arguments, so its order must match
// Error.__init__: number, description, source, hint. error_already_set then carries the pending
// exception out to pybind11. The caller must hold the interpreter lock.
[[noreturn]] void raise(const platform::Error& e) {
    const py::tuple arguments =
        py::make_tuple(e.number(), platform::utf8(e.description()), platform::utf8(e.source()),
                       platform::utf8(e.hint()));
    PyErr_SetObject(errorType().ptr(), arguments.ptr());
    throw py::error_already_set();
}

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

// The length is passed along, so a zero byte inside the data does not end it.
py::bytes toPyBytes(const platform::ByteArray& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class Object;

// The two conversions are declared ahead of Object because its methods call them, while they in
// turn wrap and unwrap Objects.
py::object toPython(const Variant& value);

Variant toVariant(const py::handle& value);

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
        const Outcome outcome = run(name, args, kwargs);
        const auto& params = outcome.member.params;
        // The first by-reference byte array wins, and the member's own result is then dropped;
        // invokeRaw gives both. Trailing arguments the caller left out may have no entry in
        // values, hence the second bound.
        for (std::size_t i = 0; i < params.size() && i < outcome.values.size(); ++i) {
            if (params[i].type == VarType::Bytes && params[i].byRef)
                return toPyBytes(outcome.values[i].toBytes());
        }
        return toPython(outcome.result);
    }

    // The member's result and every argument as the member left it, for callers that want
    // exactly what the late-bound call gives.
    py::tuple invokeRaw(const std::string& name, const py::args& args, const py::kwargs& kwargs) {
        // Uses the same path as call, so bytearrays passed in are rewritten here as well, besides
        // being listed in the returned arguments.
        const Outcome outcome = run(name, args, kwargs);
        py::list after;
        for (const Variant& v : outcome.values) after.append(toPython(v));
        return py::make_tuple(toPython(outcome.result), after);
    }

    // Writes a property; `put("Key", 128, "text")` gives a property its own arguments first.
    void put(const std::string& name, const py::args& args) {
        // A plain put is chosen before a put by reference when the class has both. The arguments
        // go over in the order given, the new value last, without the count check of lineUp, and
        // nothing is written back into a bytearray.
        const platform::MemberInfo& member =
            memberNamed(name, {MemberKind::PropertyPut, MemberKind::PropertyPutRef});
        std::vector<Variant> values;
        for (const auto& a : args) values.push_back(toVariant(a));
        invoke(member, values);
    }

    int connect(const std::string& eventName, py::function handler) {
        checkThread();
        const auto& events = object_->classInfo().events;
        // Event names are matched without regard to case, as class and parameter names are.
        const auto event = std::find_if(events.begin(), events.end(), [&](const auto& e) {
            return lower(e.name) == lower(eventName);
        });
        if (event == events.end()) {
            throw py::attribute_error(identifier() + " has no event " + eventName);
        }
        const platform::DispId id = event->id;
        // The callback is told which event was raised, so each connection filters for its own id.
        // The id is copied into the callback because event is only a local iterator. The number
        // returned is the cookie that disconnect takes.
        return object_->eventSource().connect(
            [id, handler = std::move(handler)](platform::DispId raised, std::span<Variant> args) {
                if (raised != id) return;
                // invoke releases the interpreter lock around a member call, so an event raised
                // during the call must take it back before touching Python objects. The id test
                // stands before this line so that other events do not wait for the lock. The
                // handler gets converted values, and nothing it assigns is written back to args.
                const py::gil_scoped_acquire gil;
                py::tuple values(args.size());
                for (std::size_t i = 0; i < args.size(); ++i) values[i] = toPython(args[i]);
                handler(*values);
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

    // Makes no thread check of its own. __getattr__ uses it to choose between a method and a
    // property, and the call that follows makes the check.
    bool hasMember(const std::string& name, std::initializer_list<MemberKind> kinds) const {
        const auto& info = object_->classInfo();
        return std::any_of(kinds.begin(), kinds.end(),
                           [&](MemberKind k) { return info.findByName(name, k) != nullptr; });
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

    // Stops the use before it reaches the library, so it shows up in Python as a ValueError and
    // not as ravelin.Error.
    void checkThread() const {
        if (std::this_thread::get_id() != thread_) {
            throw py::value_error("ravelin: an object is used on the thread that created it");
        }
    }

    // call, invokeRaw and put all come through here, which is how they get their thread check.
    // Kinds are tried in the order of the list. raise does not return, so a caller that gets a
    // reference has a member that was found.
    const platform::MemberInfo& memberNamed(const std::string& name,
                                            std::initializer_list<MemberKind> kinds) const {
        checkThread();
        for (const MemberKind kind : kinds) {
            if (const auto* member = object_->classInfo().findByName(name, kind)) return *member;
        }
        raise(platform::Error::standard(platform::errc::kNotSupported,
                                        platform::utf16(identifier() + "." + name)));
    }

    // Lines the arguments up by parameter position. With one positional argument and a keyword for
    // the parameter at index 3, values grows from one entry to four, and indexes 1 and 2 are
    // marked missing. Parameters after the last one given get no entry. Too many positional
    // arguments raise the library's error, a wrong keyword a TypeError.
    static std::vector<Variant> lineUp(const platform::MemberInfo& member, const py::args& args,
                                       const py::kwargs& kwargs) {
        if (args.size() > member.params.size())
            raise(platform::Error::standard(platform::errc::kWrongArgumentCount));
        std::vector<Variant> values;
        for (const auto& a : args) values.push_back(toVariant(a));
        for (const auto& [key, value] : kwargs) {
            const std::string name = lower(key.cast<std::string>());
            const auto param = std::find_if(member.params.begin(), member.params.end(),
                                            [&](const auto& p) { return lower(p.name) == name; });
            if (param == member.params.end()) {
                throw py::type_error(member.name + "() has no parameter " +
                                     key.cast<std::string>());
            }
            const auto index = static_cast<std::size_t>(param - member.params.begin());
            // Every index below args.size() was filled by position, so a keyword that names one of
            // those parameters brings a second value.
            if (index < args.size()) {
                throw py::type_error(member.name + "() got two values for " + param->name);
            }
            if (values.size() <= index) values.resize(index + 1, Variant::missing());
            values[index] = toVariant(value);
        }
        return values;
    }

    Variant invoke(const platform::MemberInfo& member, std::vector<Variant>& values) {
        try {
            // The arguments are library values by now, so the member can run without the
            // interpreter lock. The guard must stay inside the try block: it is destroyed as an
            // exception leaves the block, so the lock is held again when raise builds the Python
            // exception.
            const py::gil_scoped_release released;
            return object_->invoke(member.id, member.kind, values);
        } catch (const platform::Error& e) {
            raise(e);
        }
    }

    // A bytearray handed to a by-reference parameter takes what the member left there.
    static void writeBack(const platform::MemberInfo& member, const py::args& args,
                          const std::vector<Variant>& values) {
        // lineUp refuses more positional arguments than there are parameters and stores them from
        // index 0, so i means the same argument in args, params and values.
        for (std::size_t i = 0; i < args.size() && i < member.params.size(); ++i) {
            if (!member.params[i].byRef || !PyByteArray_Check(args[i].ptr())) continue;
            const platform::ByteArray bytes = values[i].toBytes();
            PyObject* target = args[i].ptr();
            // The member may have left a different length, so the resize comes before the copy. It
            // can move the storage, which is why the data pointer is fetched afterwards. Python
            // refuses to resize a bytearray while a view of it is held, and that error is passed
            // on.
            if (PyByteArray_Resize(target, static_cast<Py_ssize_t>(bytes.size())) != 0)
                throw py::error_already_set();
            std::copy(bytes.begin(), bytes.end(),
                      reinterpret_cast<std::uint8_t*>(PyByteArray_AsString(target)));
        }
    }

    platform::ObjectRef object_;
    std::thread::id thread_;
};

Variant toVariant(const py::handle& value) {
    if (value.is_none()) return Variant::missing();
    // bool is a subclass of int in Python, so it must be tested first or True would cross as the
    // number 1.
    if (py::isinstance<py::bool_>(value)) return Variant(value.cast<bool>());
    if (py::isinstance<py::int_>(value)) {
        // 2147483647 crosses as a 32-bit integer and 2147483648 as a double. Beyond 2 to the 53rd
        // a double cannot hold every whole number, so low digits may be rounded. An int too large
        // for long long already fails in this cast.
        const auto number = value.cast<long long>();
        if (number >= INT32_MIN && number <= INT32_MAX)
            return Variant(static_cast<std::int32_t>(number));
        return Variant(static_cast<double>(number));
    }
    if (py::isinstance<py::float_>(value)) return Variant(value.cast<double>());
    if (py::isinstance<py::str>(value)) return Variant(platform::utf16(value.cast<std::string>()));
    // os.fsdecode also takes path objects whose __fspath__ returns bytes, and gives a str in
    // either case.
    if (py::hasattr(value, "__fspath__")) {
        const py::object path = py::module_::import("os").attr("fsdecode")(value);
        return Variant(platform::utf16(path.cast<std::string>()));
    }
    if (PyObject_CheckBuffer(value.ptr())) {
        // The view is released when buffer goes out of scope, after the bytes have been copied
        // into the Variant. That matters for a bytearray, which writeBack could not resize while
        // the view was held.
        const py::buffer_info buffer = py::reinterpret_borrow<py::buffer>(value).request();
        const auto* data = static_cast<const std::uint8_t*>(buffer.ptr);
        return Variant(platform::ByteArray(data, data + buffer.size * buffer.itemsize));
    }
    // Unwraps to the library's own object, the reverse of what toPython does.
    if (py::isinstance<Object>(value)) return Variant(value.cast<Object&>().ref());
    throw py::type_error("ravelin: cannot pass a " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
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

PYBIND11_MODULE(ravelin, m) {
    using namespace ravelin::python;
    m.doc() =
        "The Ravelin cipher classes: create one by identifier or short name, call its members "
        "with bytes and str, watch its events. Legacy formats without integrity protection: "
        "for reading and writing existing files, not for new data.";
    // Running the source with the module's dictionary as its globals makes Error a member of the
    // module. The class is then stored for raise, before Python code can call anything defined
    // below.
    py::exec(kErrorClass, m.attr("__dict__"));
    errorType() = m.attr("Error");
    m.attr("Error").attr("__module__") = "ravelin";

    py::class_<Object>(m, "Object", "An object of one of the library's classes.")
        .def_property_readonly("identifier", &Object::identifier,
                               "The class's identifier, such as \"Ravelin.clsTEA\".")
        .def("invoke", &Object::invokeRaw,
             "invoke(name, *args) -> (result, arguments): the late-bound call itself.")
        .def("put", &Object::put, "put(name, *args, value): writes a property.")
        .def("connect", &Object::connect, py::arg("event"), py::arg("handler"),
             "connect(event, handler) -> cookie: calls handler(*arguments) for each event.")
        .def("disconnect", &Object::disconnect, py::arg("cookie"))
        .def("__getattr__",
             [](py::object self, const std::string& name) -> py::object {
                 // Python comes here only when ordinary lookup finds nothing, so a library member
                 // that shares a name with a definition above, such as "put", is reached through
                 // invoke. An unknown name has to end in AttributeError, because hasattr relies on
                 // it.
                 Object& object = self.cast<Object&>();
                 if (object.hasMember(name, {MemberKind::Method})) {
                     // Capturing self as a Python object keeps the wrapper alive as long as the
                     // function is, even if the caller has dropped the object. The member is
                     // looked up by name again at each call.
                     return py::cpp_function([self, name](py::args args, py::kwargs kwargs) {
                         return self.cast<Object&>().call(name, args, kwargs);
                     });
                 }
                 // A property without arguments reads as an attribute.
                 if (object.hasMember(name, {MemberKind::PropertyGet})) {
                     // The read happens at once, with no arguments. A property read that needs
                     // arguments goes through invoke, which finds property reads too.
                     return object.call(name, py::args(), py::kwargs());
                 }
                 throw py::attribute_error(object.identifier() + " has no member " + name);
             })
        .def("__setattr__", [](Object& object, const std::string& name,
                               py::object value) { object.put(name, py::make_tuple(value)); })
        .def("__dir__", &Object::memberNames)
        .def("__repr__",
             [](const Object& object) { return "<ravelin.Object " + object.identifier() + ">"; });

    m.def("create", &create, py::arg("name"),
          "create(name) -> Object: by identifier (\"Ravelin.clsBlowfish\", any case) or short "
          "name (\"blowfish\").");
    m.def("classes", &classes, "classes() -> [(identifier, description)], sorted.");
}
