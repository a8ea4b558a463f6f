# Keys are texts of the Windows-1252 code page that the classes convert them through: any other
# character would become "?", and different keys would open the same data. Every surface that
# takes a key refuses them, and refuses what is not a text, with a TypeError or a ValueError.
import pytest

import ravelin

OUTSIDE_THE_CODE_PAGE = ["中文", "日本", "??\u0100", "Ωmega", "\u0080", "emoji \U0001F600"]
NOT_TEXTS = [2**70, 5, 1.5, b"bytes", object()]
LONE_SURROGATES = ["\udc80", "key\ud800"]


def surfaces(tmp_path):
    """Each surface: a function that hands it one key."""
    source = tmp_path / "plain.bin"
    source.write_bytes(b"file content")
    dest = str(tmp_path / "out.bin")
    return {
        "TEA EncryptByte argument": lambda k: ravelin.create("tea").EncryptByte(b"abc", k),
        "TEA EncryptByte keyword": lambda k: ravelin.create("tea").EncryptByte(b"abc", Key=k),
        "TEA invoke": lambda k: ravelin.create("tea").invoke("EncryptByte", b"abc", k),
        "Blowfish DecryptString": lambda k: ravelin.create("blowfish").DecryptString("x" * 16, k),
        "DES EncryptFile": lambda k: ravelin.create("des").EncryptFile(source, dest, k),
        "RC4 EncryptString": lambda k: ravelin.create("rc4").EncryptString("text", k),
        "CryptAPI Password": lambda k: ravelin.create("cryptapi").EncryptString("t", Password=k),
        "DS2 EncryptString": lambda k: ravelin.create("ds2").EncryptString("text", k),
        "DS2 EncryptFile": lambda k: ravelin.create("ds2").EncryptFile(source, dest, True, k),
        "Rijndael EncryptString": lambda k: ravelin.create("rijndael").EncryptString("t", k),
        "Serpent EncryptString": lambda k: ravelin.create("serpent").EncryptString("t", k),
        "Key = ": lambda k: setattr(ravelin.create("skipjack"), "Key", k),
        "Twofish Key = ": lambda k: setattr(ravelin.create("twofish"), "Key", k),
        "put Key": lambda k: ravelin.create("gost").put("Key", k),
        "Twofish put Key with MinKeyLength": lambda k: ravelin.create("twofish").put("Key", 128, k),
    }


def test_keys_outside_the_code_page_are_refused_on_every_surface(tmp_path):
    accepted = []
    for surface, give in surfaces(tmp_path).items():
        for key in OUTSIDE_THE_CODE_PAGE:
            try:
                give(key)
                accepted.append((surface, key))
            except ValueError as e:
                assert "Windows-1252" in str(e), (surface, key)
    assert accepted == []


@pytest.mark.parametrize("key, error", [(k, TypeError) for k in NOT_TEXTS] +
                         [(k, ValueError) for k in LONE_SURROGATES])
def test_keys_that_are_not_texts_are_a_clear_error(tmp_path, key, error):
    for surface, give in surfaces(tmp_path).items():
        with pytest.raises(error, match="[Kk]ey|Password"):
            give(key)


def test_every_character_of_the_code_page_is_a_key():
    code_page = bytes(range(1, 256)).decode("cp1252", errors="ignore") + "\x81\x8d\x8f\x90\x9d"
    tea = ravelin.create("tea")
    sealed = tea.EncryptByte(b"secret", code_page)
    assert ravelin.create("tea").DecryptByte(sealed, code_page) == b"secret"
    tea.Key = "Grüße, €5"
    assert ravelin.create("tea").DecryptByte(tea.EncryptByte(b"x"), "Grüße, €5") == b"x"


def test_a_refused_key_leaves_the_key_in_force():
    tea = ravelin.create("tea")
    tea.Key = "first"
    with pytest.raises(ValueError):
        tea.Key = "中文"
    with pytest.raises(ValueError):
        tea.EncryptByte(b"abc", "日本")
    assert ravelin.create("tea").DecryptByte(tea.EncryptByte(b"abc"), "first") == b"abc"


def test_texts_that_are_not_keys_still_take_lone_surrogates_as_an_error():
    with pytest.raises(ValueError, match="Text"):
        ravelin.create("rc4").EncryptString("\udc80", "k")
