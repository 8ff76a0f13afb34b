#!/usr/bin/env python3
"""Writes the protocol folder that the kavus-cli panel test reads, and the
outputs expected from it. Run from this folder; the files are committed."""

import os

CRLF = "\r\n"

protocols = {
    "anna.wlg": [
        "x;y",
        '1;20240305090000;Анна;"Проект;А";Дизайн;3;',
        '3;20240305093000;Анна;"Проект;А";Дизайн;3;',
        '1;20240305101500;Анна;"Проект;А";Код;3;',
        '3;20240305113000;Анна;"Проект;А";Код;3;',
    ],
    "boris.WLG": [
        "1;20240304170000;Boris;Alpha;T;1;",
        "2;20240304180000;Boris;Alpha;T;1;",
        "3;20240305080000;Boris;Alpha;T;1;",
    ],
    "carl.wlg": [
        "1;20240305080000;Carl;Beta;Отчет;4;",
        "2;20240305113000;Carl;Beta;Отчет;4;",
    ],
    "dora.wlg": [
        '1;20240305090000;Dora;Gamma;"Тест ""x""";1;',
    ],
    "empty.wlg": [],
    "notes.txt": ["1;20240305090000;Nobody;P;T;1;"],
}

# --now 20240305120000 --silence 60 --sort 3- --raw
expected_sorted = [
    "Пользователь;Начало работы;Текущий проект;Начало проекта -;Текущая задача;",
    'Анна;09:00;"Проект;А";09:00;Код;',
    "<нет данных/ошибка>;;Работа завершена (нет данных);;;",
    "Boris;08:00;Работа завершена (нет данных);;;",
    "Carl;;Работа завершена;;;",
    "Dora;09:00;Работа завершена (нет данных);;;",
]

# --now 20240305120000, printed in UTF-8
expected_plain = [
    "Пользователь +;Начало работы;Текущий проект;Начало проекта;Текущая задача;",
    "<нет данных/ошибка>;;Работа завершена (нет данных);;;",
    "Boris;08:00;;;;",
    "Carl;;Работа завершена;;;",
    'Dora;09:00;Gamma;09:00;"Тест ""x""";',
    'Анна;09:00;"Проект;А";09:00;Код;',
]


def text(lines):
    return "".join(line + CRLF for line in lines)


os.makedirs("folder", exist_ok=True)
for name, lines in protocols.items():
    with open(os.path.join("folder", name), "wb") as f:
        f.write(text(lines).encode("cp1251"))
with open("expected_sort3desc_silence60.cp1251", "wb") as f:
    f.write(text(expected_sorted).encode("cp1251"))
with open("expected_default.utf8", "wb") as f:
    # The terminal text: UTF-8 with the line ends of POSIX.
    f.write(text(expected_plain).replace(CRLF, "\n").encode("utf-8"))
