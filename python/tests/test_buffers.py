# Every buffer shape a caller can hand over gives exactly the bytes memoryview(x).tobytes()
# gives, read only where the buffer's strides point, or a TypeError.
import array
import mmap

import numpy
import pytest

import ravelin

PATTERN = bytes(range(256)) * 16  # 4 KiB, every byte value, position-dependent


def rc4(data):
    """RC4 keeps the length and mixes position into every byte, so the wrong bytes, their
    order or a byte read from outside the buffer all change the result."""
    return ravelin.create("rc4").EncryptByte(data, "shape key")


def mapped(tmp_path, content, name="mapped.bin"):
    path = tmp_path / name
    path.write_bytes(content)
    with open(path, "rb") as file:
        return mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)


def shapes(tmp_path):
    square = numpy.frombuffer(PATTERN, dtype=numpy.uint8).reshape(64, 64)
    doubles = array.array("d", [1.5, -2.25, 1e300, float("inf")] * 64)
    words = numpy.arange(-600, 600, dtype=numpy.int32).reshape(30, 40)
    return {
        "bytes": PATTERN,
        "bytearray": bytearray(PATTERN),
        "every second byte": memoryview(PATTERN)[::2],
        "reversed": memoryview(PATTERN)[::-1],
        "reversed, every third": memoryview(PATTERN)[-2::-3],
        "a middle slice": memoryview(PATTERN)[100:3000],
        "empty": memoryview(PATTERN)[10:10],
        "2-D, C order": memoryview(PATTERN).cast("B", (64, 64)),
        "2-D, rows reversed": memoryview(PATTERN).cast("B", (64, 64))[::-1],
        "2-D, Fortran order": numpy.asfortranarray(square),
        "2-D, transposed": square.T,
        "2-D, rows and columns stepped": square[::3, 1::5],
        "2-D, both reversed": square[::-1, ::-2],
        "2-D int32, columns stepped": words[:, ::3],
        "3-D, Fortran order, sliced": numpy.asfortranarray(square.reshape(16, 16, 16))[1::2, ::-1, 3:],
        "0-D": numpy.array(2.5),
        "array of doubles": doubles,
        "array of doubles, reversed": memoryview(doubles)[::-1],
        "read-only mmap, reversed": memoryview(mapped(tmp_path, PATTERN))[::-1],
        "read-only mmap, 4 MiB reversed": memoryview(
            mapped(tmp_path, PATTERN * 1024, "large.bin"))[::-1],
    }


# (A bytearray is rewritten in place, so what it held is taken first.)
def test_every_shape_gives_the_bytes_of_tobytes(tmp_path):
    mismatched = []
    for name, buffer in shapes(tmp_path).items():
        expected = rc4(memoryview(buffer).tobytes())
        if rc4(buffer) != expected:
            mismatched.append(name)
    assert mismatched == []


def test_every_shape_round_trips_through_a_framed_class(tmp_path):
    tea = ravelin.create("tea")
    for name, buffer in shapes(tmp_path).items():
        expected = memoryview(buffer).tobytes()
        assert tea.DecryptByte(tea.EncryptByte(buffer, "k"), "k") == expected, name


def test_what_is_not_a_plain_strided_buffer_is_a_type_error():
    # A structure with suboffsets cannot be given as strides; neither is an object a buffer.
    class NotABuffer:
        pass

    for value in (NotABuffer(), [1, 2, 3], {"a": 1}):
        with pytest.raises(TypeError):
            rc4(value)


def test_read_only_buffers_are_read_and_left_alone(tmp_path):
    content = PATTERN * 4
    view = mapped(tmp_path, content)
    frozen = numpy.frombuffer(bytearray(content), dtype=numpy.uint8)
    frozen.flags.writeable = False
    for buffer in (view, frozen, content):
        sealed = ravelin.create("blowfish").EncryptByte(buffer, "k")
        assert bytes(buffer) == content
        assert ravelin.create("blowfish").DecryptByte(sealed, "k") == content


def test_a_bytearray_is_rewritten_in_place_by_by_reference_members():
    for name in ("tea", "blowfish", "rc4", "simplexor", "ds2"):
        cipher = ravelin.create(name)
        key = bytearray(b"key") if name == "ds2" else "key"
        buffer = bytearray(PATTERN)
        returned = cipher.EncryptByte(buffer, key)
        assert bytes(buffer) == returned != PATTERN, name
        assert cipher.DecryptByte(buffer, key) == PATTERN, name
        assert buffer == PATTERN, name


def test_other_writable_buffers_are_inputs_and_stay_as_they_were():
    # Only a bytearray can take a result of another length; a view of one, a numpy array or an
    # array.array is read like any other buffer.
    backing = bytearray(PATTERN)
    numbers = numpy.frombuffer(bytearray(PATTERN), dtype=numpy.uint8)
    for buffer in (memoryview(backing)[::-1], numbers, array.array("B", PATTERN)):
        before = memoryview(buffer).tobytes()
        sealed = ravelin.create("tea").EncryptByte(buffer, "k")
        assert memoryview(buffer).tobytes() == before
        assert ravelin.create("tea").DecryptByte(sealed, "k") == before


def test_ds2_lengthens_a_short_bytearray_key_in_place():
    key = bytearray(b"k")
    ravelin.create("ds2").EncryptByte(b"data", key)
    assert key == b"k\x01\x01"


@pytest.mark.long
def test_a_64_mib_reversed_mmap_view(tmp_path):
    view = memoryview(mapped(tmp_path, PATTERN * 16384))[::-1]
    assert rc4(view) == rc4(view.tobytes())


def test_invoke_gives_every_argument_as_the_member_left_it():
    tea = ravelin.create("tea")
    buffer = bytearray(PATTERN)
    result, after = tea.invoke("EncryptByte", buffer, "k")
    assert result is None and after == [bytes(buffer), "k"] and buffer != PATTERN
    result, after = tea.invoke("DecryptByte", bytes(buffer), "k")
    assert after[0] == PATTERN
