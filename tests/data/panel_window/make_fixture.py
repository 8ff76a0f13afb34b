#!/usr/bin/env python3
"""Writes the protocol folder of the console's window tests (Windows-1251, CR LF).

The tests run on 5 March 2024 at 10:03 local time:
  ivanov.wlg    works on "Проект А" since 09:00, task T2 since 09:40 (a presence mark between)
  petrov.wlg    finished work at 09:50 today
  sidorova.wlg  an activity of yesterday, then presence marks of today from 08:00
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

FILES = {
    "ivanov.wlg": [
        "1;20240305090000;Иванов;Проект А;T1;3;",
        "3;20240305092000;Иванов;Проект А;T1;3;",
        "1;20240305094000;Иванов;Проект А;T2;3;",
    ],
    "petrov.wlg": [
        "1;20240305083000;Петров;Бета;Код;4;",
        "2;20240305095000;Петров;Бета;Код;4;",
    ],
    "sidorova.wlg": [
        "1;20240304170000;Сидорова;Гамма;Отчет;2;",
        "3;20240305080000;Сидорова;Гамма;Отчет;2;",
        "3;20240305090000;Сидорова;Гамма;Отчет;2;",
    ],
}

if __name__ == "__main__":
    folder = os.path.join(HERE, "protocols")
    os.makedirs(folder, exist_ok=True)
    for name, lines in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode("cp1251"))
