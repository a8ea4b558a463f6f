# What the module holds beside the caller's data: one working copy and the result, never a
# copy more; a buffer longer than the class can encrypt is refused before it is copied.
import mmap
import os
import subprocess
import sys
import textwrap

import pytest

import ravelin

MIB = 1 << 20


def peak_growth(script, size):
    """The peak resident memory of a fresh interpreter running script, less the peak it had
    before, in multiples of size. The script gets `ravelin`, `size` and `mark()`, which takes
    the baseline."""
    prelude = textwrap.dedent("""
        import resource, sys, ravelin
        size = int(sys.argv[1])
        def peak():
            return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        def mark():
            global baseline
            baseline = peak()
    """)
    report = "\nprint((peak() - baseline) / size)\n"
    result = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(script) + report,
                             str(size)], capture_output=True, text=True, check=True)
    return float(result.stdout)


# DS2's byte operations also return their buffer as their result, a copy the class makes itself.
@pytest.mark.long
@pytest.mark.parametrize("name, bound", [("tea", 2.3), ("rc4", 2.3), ("ds2", 3.3)])
def test_a_round_trip_holds_one_working_copy_and_the_result(name, bound):
    # The caller's input stays while the member works on its copy and builds its result.
    script = """
        cipher = ravelin.create(%r)
        key = bytearray(b"key") if %r == "ds2" else "key"
        data = b"\\x5a" * size
        mark()
        data = cipher.EncryptByte(data, key)
        data = cipher.DecryptByte(data, key)
        assert len(data) == size
    """ % (name, name)
    assert peak_growth(script, 256 * MIB) < bound


@pytest.mark.long
def test_a_bytearray_rewritten_in_place_holds_one_working_copy():
    script = """
        tea = ravelin.create("tea")
        data = bytearray(b"\\x5a" * size)
        mark()
        tea.EncryptByte(data, "key")
        tea.DecryptByte(data, "key")
        assert len(data) == size
    """
    assert peak_growth(script, 256 * MIB) < 2.3


def test_a_buffer_longer_than_the_class_can_encrypt_is_refused_before_it_is_copied(tmp_path):
    # 2.5 GiB that occupy neither disk (a sparse file) nor memory (mapped, never read).
    path = tmp_path / "sparse.bin"
    with open(path, "wb") as file:
        file.truncate(5 << 29)
    tea = ravelin.create("tea")
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as view:
        before = resident_bytes()
        with pytest.raises(ravelin.Error) as raised:
            tea.EncryptByte(view, "the key argument")
        assert resident_bytes() - before < 64 * MIB
    assert raised.value.number == 6
    # As the class does, the key argument was applied before the length was refused.
    assert ravelin.create("tea").DecryptByte(tea.EncryptByte(b"abc"), "the key argument") == b"abc"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
