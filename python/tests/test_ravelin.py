# The ravelin package as a script sees it: run by CTest against the build tree's package and by the
# install check against the installed one (PYTHONPATH set to the prefix's site-packages).
import pathlib
import threading

import pytest

import ravelin

TEA_FRAME_OF_ABC = bytes.fromhex("530EFD97C3705431FA51D6AEFE40BFC9")
OBJECT_ERROR = -2147221504


def test_the_module_is_the_installed_one(pytestconfig):
    expected = pytestconfig.getoption("expect_module_under", default=None)
    if expected:
        assert pathlib.Path(ravelin.__file__).resolve().is_relative_to(pathlib.Path(expected).resolve())


def test_classes_are_listed_sorted_with_descriptions():
    classes = ravelin.classes()
    identifiers = [identifier for identifier, _ in classes]
    assert len(identifiers) == 13
    assert identifiers == sorted(identifiers)
    assert "Ravelin.clsTEA" in identifiers and "Ravelin.clsECG" in identifiers
    assert all(description for _, description in classes)


@pytest.mark.parametrize(
    "name, identifier",
    [
        ("Ravelin.clsBlowfish", "Ravelin.clsBlowfish"),
        ("ravelin.clsblowfish", "Ravelin.clsBlowfish"),
        ("blowfish", "Ravelin.clsBlowfish"),
        ("clsTEA", "Ravelin.clsTEA"),
        ("TEA", "Ravelin.clsTEA"),
        ("simplexor", "Ravelin.clsSimpleXOR"),
        ("ds2", "Ravelin.clsDS2"),
    ],
)
def test_classes_are_created_by_identifier_or_short_name(name, identifier):
    assert ravelin.create(name).identifier == identifier


@pytest.mark.parametrize("name", ["nothing", "Ravelin.clsUnknown", "", "../tea"])
def test_an_unknown_class_is_error_429_naming_it(name):
    with pytest.raises(ravelin.Error) as raised:
        ravelin.create(name)
    assert raised.value.number == 429
    assert raised.value.description == "Component can't create object"
    assert raised.value.source == name
    assert "ravelin.classes()" in raised.value.hint


def test_a_known_frame_decrypts_with_progress_events():
    tea = ravelin.create("Ravelin.clsTEA")
    events = []
    cookie = tea.connect("Progress", events.append)
    assert tea.DecryptByte(TEA_FRAME_OF_ABC) == b"abc"
    assert events == [0, 50, 100]
    tea.disconnect(cookie)
    tea.DecryptByte(TEA_FRAME_OF_ABC)
    assert events == [0, 50, 100]


def test_bytes_come_back_and_a_bytearray_is_rewritten_in_place():
    blowfish = ravelin.create("blowfish")
    plain = bytes(range(256)) * 40
    sealed = blowfish.EncryptByte(plain, "key one")
    assert len(sealed) == len(plain) + 16 and sealed != plain
    assert blowfish.DecryptByte(sealed, Key="key one") == plain

    buffer = bytearray(plain)
    blowfish.EncryptByte(buffer, "key one")
    assert len(buffer) == len(sealed) and bytes(buffer) != plain
    blowfish.DecryptByte(buffer, "key one")
    assert buffer == plain


def test_texts_round_trip_through_the_code_page():
    rc4 = ravelin.create("rc4")
    assert rc4.EncryptString("Plaintext", "Key") == "\xBB\xF3\x16\xE8\xD9@\xAF\n\xD3"
    assert rc4.DecryptString(rc4.EncryptString("Grüße, €5", "Key"), "Key") == "Grüße, €5"


def test_a_key_set_as_a_property_stays_in_force():
    tea = ravelin.create("tea")
    tea.Key = "property key"
    sealed = tea.EncryptByte(b"secret")
    assert tea.DecryptByte(sealed, "property key") == b"secret"
    with pytest.raises(ravelin.Error):
        ravelin.create("tea").DecryptByte(sealed, "another key")


def test_library_errors_carry_number_description_and_source():
    blowfish = ravelin.create("blowfish")
    sealed = blowfish.EncryptByte(b"x" * 100, "right")
    with pytest.raises(ravelin.Error) as raised:
        blowfish.DecryptByte(sealed, "wrong")
    error = raised.value
    assert (error.number, error.description, error.source) == (
        OBJECT_ERROR,
        "Incorrect size descriptor in Blowfish decryption",
        "Ravelin.clsBlowfish",
    )
    assert str(error) == (
        'error -2147221504 "Incorrect size descriptor in Blowfish decryption" (Ravelin.clsBlowfish)'
    )
    assert isinstance(error, Exception)


def test_calls_the_surface_does_not_have_are_refused():
    tea = ravelin.create("tea")
    with pytest.raises(AttributeError):
        tea.NoSuchMember
    with pytest.raises(ravelin.Error) as raised:
        tea.EncryptByte(b"a", "k", "too", "many")
    assert raised.value.number == 450
    with pytest.raises(TypeError):
        tea.EncryptByte(b"a", Nonsense="k")
    with pytest.raises(TypeError):
        tea.EncryptByte(object())


def test_file_operations_take_paths_and_report_a_missing_source(tmp_path):
    source = tmp_path / "plain.bin"
    source.write_bytes(b"file content " * 1000)
    sealed, opened = tmp_path / "sealed.bin", tmp_path / "opened.bin"
    des = ravelin.create("des")
    assert des.EncryptFile(source, str(sealed), "file key") is None
    assert sealed.read_bytes() != source.read_bytes()
    des.DecryptFile(sealed, opened, "file key")
    assert opened.read_bytes() == source.read_bytes()

    with pytest.raises(ravelin.Error) as raised:
        des.EncryptFile(tmp_path / "missing.bin", sealed, "file key")
    assert raised.value.number == OBJECT_ERROR
    assert "Source file does not exist" in raised.value.description

    # The classes whose file operations answer with a Boolean.
    rijndael = ravelin.create("rijndael")
    assert rijndael.EncryptFile(source, sealed, True, "file key") is True
    assert rijndael.EncryptFile(tmp_path / "missing.bin", sealed, True, "file key") is False


def test_an_exception_in_a_handler_ends_the_call_and_reaches_the_caller():
    tea = ravelin.create("tea")

    def stop(percent):
        if percent >= 50:
            raise KeyboardInterrupt

    tea.connect("Progress", stop)
    with pytest.raises(KeyboardInterrupt):
        tea.EncryptByte(b"x" * 10000, "k")


def test_an_object_stays_on_its_thread_while_other_threads_make_their_own():
    tea = ravelin.create("tea")
    outcome = {}

    def elsewhere():
        try:
            tea.EncryptByte(b"abc", "k")
        except ValueError as e:
            outcome["refused"] = str(e)
        outcome["own"] = ravelin.create("tea").DecryptByte(TEA_FRAME_OF_ABC)

    thread = threading.Thread(target=elsewhere)
    thread.start()
    thread.join()
    assert "thread" in outcome["refused"]
    assert outcome["own"] == b"abc"


@pytest.mark.parametrize("name", ["ds2", "rijndael", "tea", "serpent"])
def test_a_handler_exception_reaches_the_caller_of_every_class(tmp_path, name):
    # Also through the classes whose operations report failure by their result instead.
    cipher = ravelin.create(name)
    source, dest = tmp_path / "plain.bin", tmp_path / "sealed.bin"
    source.write_bytes(b"x" * 100000)

    class Stop(Exception):
        pass

    def stop(*_):
        raise Stop

    if name == "rijndael":  # no events: nothing to raise from
        assert cipher.EncryptFile(source, dest, True, "k") is True
        return
    cipher.connect("Progress", stop)
    with pytest.raises(Stop):
        if name == "serpent":
            cipher.EncryptString("x" * 100000, "k")
        elif name == "ds2":
            cipher.EncryptFile(source, dest, True, "k")
        else:
            cipher.EncryptFile(source, dest, "k")
    assert not dest.exists()


def test_a_folder_as_source_is_error_75_naming_it(tmp_path):
    for name in ("tea", "des", "rc4"):
        with pytest.raises(ravelin.FileError) as raised:
            ravelin.create(name).EncryptFile(tmp_path, tmp_path / "out.bin", "k")
        assert (raised.value.number, raised.value.description) == (75, "Path/File access error")
        assert raised.value.filename == str(tmp_path)
    # The classes whose file operations answer with a Boolean answer False, as for any failure.
    assert ravelin.create("ds2").EncryptFile(tmp_path, tmp_path / "out.bin", True, "k") is False
    assert not (tmp_path / "out.bin").exists()


def test_a_decryption_spread_over_threads_raises_its_events_here_in_order():
    tea = ravelin.create("tea")
    plain = bytes(range(256)) * (32 * 1024)  # 8 MiB: decrypted in runs on several threads
    sealed = tea.EncryptByte(plain, "k")
    events, threads = [], set()
    tea.connect("Progress", lambda percent: (events.append(percent),
                                             threads.add(threading.get_ident())))
    assert tea.DecryptByte(sealed, "k") == plain
    assert events == sorted(events) and events[-1] == 100
    assert threads == {threading.get_ident()}

    def stop(percent):
        if percent >= 30:
            raise KeyboardInterrupt

    tea.connect("Progress", stop)
    with pytest.raises(KeyboardInterrupt):
        tea.DecryptByte(sealed, "k")
