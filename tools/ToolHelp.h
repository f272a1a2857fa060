#pragma once
// What `oxlip-ftp --help` prints.

inline constexpr char kToolHelp[] =
    "Usage: oxlip-ftp [--mode auto|ascii|binary] [--cacert FILE] [--active]\n"
    "                 [--encoding auto|utf-8|cp932|euc-jp] [--continue|-c]\n"
    "                 ftp://user:pass@host:port/ COMMAND ARGS\n"
    "       oxlip-ftp parse-listing [--now \"YYYY-MM-DD HH:MM:SS\"] [--mlsd]\n"
    "       oxlip-ftp --help | --version\n"
    "Runs one FTP operation with the engine of Oxlip's window.\n"
    "\n"
    "Commands:\n"
    "  ls [PATH]                  list a folder: type, size, date, permissions, name\n"
    "  pwd                        print the current folder\n"
    "  rm HOSTFILE                delete a file\n"
    "  rmdir HOSTDIR              delete a folder with everything in it\n"
    "  mkdir HOSTDIR              create a folder\n"
    "  mv OLD NEW                 rename\n"
    "  quote \"COMMAND\"            send one command and print the reply\n"
    "  get HOSTFILE LOCALFILE     download a file\n"
    "  put LOCALFILE HOSTFILE     upload a file\n"
    "  getdir HOSTDIR LOCALDIR    download a folder tree\n"
    "  putdir LOCALDIR HOSTDIR    upload a folder tree\n"
    "  parse-listing              read listing lines on standard input, print them as ls does\n"
    "\n"
    "Options: --active: active data connections; --encoding: names on the wire;\n"
    "  --continue, -c: get/put go on from a partial file.\n"
    "Exit status 0 on success, 130/143 when stopped by SIGINT/SIGTERM, 1 with a one-line\n"
    "error on standard error. See oxlip-ftp(1).\n";
