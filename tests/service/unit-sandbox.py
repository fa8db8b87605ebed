#!/usr/bin/python3
# Runs a program inside the sandbox that a systemd unit file asks for, as far as it can be
# built without systemd as process 1, so that a test sees the service work under it:
#
#   unit-sandbox.py [--keep DIR]... UNIT_FILE -- PROGRAM [ARGUMENTS...]
#
# From the unit's [Service] section it applies, in the order systemd does: a mount namespace
# of its own (PrivateMounts) in which ProtectSystem=strict makes every file system read-only,
# ReadWritePaths= are writable again, PrivateTmp= gives an empty /tmp and /var/tmp,
# ProtectHome=yes hides /home, /root and /run/user, PrivateDevices= leaves a /dev with the
# pseudo-devices only, ProtectKernelTunables= and ProtectControlGroups= make /proc/sys and
# /sys read-only; a host name of its own (ProtectHostname); UMask=; the capability bounding
# set (CapabilityBoundingSet=); NoNewPrivileges=; and seccomp filters for SystemCallFilter=
# (the groups expanded by systemd-analyze), SystemCallErrorNumber=, SystemCallArchitectures=
# native, RestrictAddressFamilies=, RestrictNamespaces=, RestrictRealtime=,
# RestrictSUIDSGID= and MemoryDenyWriteExecute=. Then it executes PROGRAM in its own process,
# so the program's id is this script's. Settings it does not know are left out, and said so on
# standard error.
#
# --keep DIR: a folder under /tmp that stays visible in the private /tmp (a test's private
# cupsd, whose socket a real installation finds in /run/cups).
#
# Needs root, util-linux's mount, systemd-analyze (package systemd) and libseccomp's Python
# module (python3-seccomp).

import ctypes
import errno
import os
import re
import shlex
import socket
import stat
import subprocess
import sys

import seccomp

EMULATED = {
    "PrivateMounts", "ProtectSystem", "ReadWritePaths", "PrivateTmp", "ProtectHome", "PrivateDevices",
    "DevicePolicy", "ProtectKernelTunables", "ProtectControlGroups", "ProtectHostname", "UMask",
    "CapabilityBoundingSet", "NoNewPrivileges", "SystemCallFilter", "SystemCallErrorNumber",
    "SystemCallArchitectures", "RestrictAddressFamilies", "RestrictNamespaces", "RestrictRealtime",
    "RestrictSUIDSGID", "MemoryDenyWriteExecute",
}
# Settings of the unit that are no sandbox, or that a test's run does not need.
NOT_SANDBOX = {
    "Type", "NotifyAccess", "WorkingDirectory", "ExecStart", "StandardOutput", "StandardError", "KillMode",
    "TimeoutStopSec", "WatchdogSec", "Restart", "RestartSec",
}

libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS = 0x00020000
CLONE_NEWUTS = 0x04000000
PR_CAPBSET_DROP = 24
PR_SET_NO_NEW_PRIVS = 38


def die(message):
    print("unit-sandbox: " + message, file=sys.stderr)
    sys.exit(2)


def service_settings(unit_path):
    settings = {}
    section = None
    with open(unit_path, encoding="utf-8") as unit:
        for raw in unit:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
                continue
            if section != "[Service]" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            settings.setdefault(key.strip(), []).append(value.strip())
    return settings


def mount(*arguments):
    subprocess.run(["mount", *arguments], check=True)


def mount_points():
    points = []
    with open("/proc/self/mountinfo", encoding="utf-8") as info:
        for line in info:
            point = line.split()[4]
            points.append(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), point))
    return points


def under(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def read_only(point):
    subprocess.run(["mount", "-o", "remount,bind,ro", point], check=False, stderr=subprocess.DEVNULL)


def bind_self(path, mode):
    mount("--bind", path, path)
    mount("-o", "remount,bind," + mode, path)


def private_devices():
    mount("-t", "tmpfs", "-o", "mode=755,nosuid", "tmpfs", "/mnt")
    os.mkdir("/mnt/dev")
    for name in ("null", "zero", "full", "random", "urandom", "tty"):
        open("/mnt/dev/" + name, "w").close()
        mount("--bind", "/dev/" + name, "/mnt/dev/" + name)
    for folder in ("shm", "pts"):
        os.mkdir("/mnt/dev/" + folder)
    mount("-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs", "/mnt/dev/shm")
    mount("--bind", "/dev/pts", "/mnt/dev/pts")
    for name, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"), ("stdout", "/proc/self/fd/1"),
                         ("stderr", "/proc/self/fd/2"), ("ptmx", "pts/ptmx")):
        os.symlink(target, "/mnt/dev/" + name)
    mount("--rbind", "/mnt/dev", "/dev")
    subprocess.run(["umount", "-l", "/mnt"], check=True)


def build_mounts(settings, keep):
    if libc.unshare(CLONE_NEWNS) != 0:
        die("unshare: " + os.strerror(ctypes.get_errno()))
    mount("--make-rprivate", "/")

    if settings.get("PrivateTmp", ["no"])[-1] == "yes":
        # The kept folders wait on a tmpfs of their own while /tmp is replaced.
        mount("-t", "tmpfs", "tmpfs", "/mnt")
        for n, folder in enumerate(keep):
            os.mkdir("/mnt/%d" % n)
            mount("--rbind", folder, "/mnt/%d" % n)
        for folder in ("/tmp", "/var/tmp"):
            mount("-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs", folder)
        for n, folder in enumerate(keep):
            os.makedirs(folder, exist_ok=True)
            mount("--rbind", "/mnt/%d" % n, folder)
        subprocess.run(["umount", "-l", "/mnt"], check=True)

    if settings.get("ProtectHome", ["no"])[-1] == "yes":
        for folder in ("/home", "/root", "/run/user"):
            if os.path.isdir(folder):
                mount("-t", "tmpfs", "-o", "mode=000,ro", "tmpfs", folder)

    if settings.get("PrivateDevices", ["no"])[-1] == "yes":
        private_devices()

    if settings.get("ProtectSystem", ["no"])[-1] == "strict":
        for point in sorted(set(mount_points()), key=len):
            if any(under(point, f) for f in ("/proc", "/sys", "/dev", "/tmp", "/var/tmp")):
                continue
            read_only(point)
    if settings.get("ProtectKernelTunables", ["no"])[-1] == "yes":
        bind_self("/proc/sys", "ro")
    if "yes" in (settings.get("ProtectKernelTunables", ["no"])[-1], settings.get("ProtectControlGroups", ["no"])[-1]):
        for point in sorted(set(mount_points()), key=len):
            if under(point, "/sys"):
                read_only(point)

    for value in settings.get("ReadWritePaths", []):
        for path in shlex.split(value):
            optional = path.startswith("-")
            path = path.lstrip("-").replace("%%", "%")
            if not os.path.exists(path):
                if optional:
                    continue
                die("ReadWritePaths: %s does not exist" % path)
            bind_self(path, "rw")

    if settings.get("ProtectHostname", ["no"])[-1] == "yes" and libc.unshare(CLONE_NEWUTS) != 0:
        die("unshare UTS: " + os.strerror(ctypes.get_errno()))


# The kernel's capability numbers (linux/capability.h), in order from 0.
CAPABILITIES = (
    "CHOWN DAC_OVERRIDE DAC_READ_SEARCH FOWNER FSETID KILL SETGID SETUID SETPCAP LINUX_IMMUTABLE "
    "NET_BIND_SERVICE NET_BROADCAST NET_ADMIN NET_RAW IPC_LOCK IPC_OWNER SYS_MODULE SYS_RAWIO SYS_CHROOT "
    "SYS_PTRACE SYS_PACCT SYS_ADMIN SYS_BOOT SYS_NICE SYS_RESOURCE SYS_TIME SYS_TTY_CONFIG MKNOD LEASE "
    "AUDIT_WRITE AUDIT_CONTROL SETFCAP MAC_OVERRIDE MAC_ADMIN SYSLOG WAKE_ALARM BLOCK_SUSPEND AUDIT_READ "
    "PERFMON BPF CHECKPOINT_RESTORE").split()


def capability_numbers():
    numbers = {"CAP_" + name: n for n, name in enumerate(CAPABILITIES)}
    with open("/proc/sys/kernel/cap_last_cap", encoding="ascii") as last:
        newest = int(last.read())
    # Those the kernel has beyond the table are dropped too.
    for n in range(len(CAPABILITIES), newest + 1):
        numbers["CAP_%d" % n] = n
    return numbers


def drop_capabilities(settings):
    if "CapabilityBoundingSet" not in settings:
        return
    keep = set()
    for value in settings["CapabilityBoundingSet"]:
        keep.update(name.upper() for name in value.split())
    numbers = capability_numbers()
    unknown = keep - set(numbers)
    if unknown:
        die("unknown capabilities: " + " ".join(sorted(unknown)))
    for name, number in numbers.items():
        if name not in keep and libc.prctl(PR_CAPBSET_DROP, number, 0, 0, 0) != 0:
            die("cannot drop %s: %s" % (name, os.strerror(ctypes.get_errno())))


def group_members(group, groups, seen=None):
    seen = seen if seen is not None else set()
    members = set()
    for item in groups.get(group, []):
        if item.startswith("@"):
            if item not in seen:
                seen.add(item)
                members |= group_members(item, groups, seen)
        else:
            members.add(item)
    return members


def syscall_groups():
    output = subprocess.run(["systemd-analyze", "syscall-filter"], check=True, capture_output=True,
                            text=True).stdout
    groups, current = {}, None
    for line in output.splitlines():
        if line.startswith("@"):
            current = line.strip()
            groups[current] = []
        elif current and line.strip() and not line.strip().startswith("#"):
            groups[current].append(line.strip())
    return groups


def add_if_known(filter_, action, name, *arguments):
    try:
        filter_.add_rule(action, name, *arguments)
    except (RuntimeError, ValueError, OSError):
        pass  # not a system call of this architecture


def load_seccomp(settings):
    error = settings.get("SystemCallErrorNumber", [None])[-1]
    denied = seccomp.ERRNO(getattr(errno, error)) if error else seccomp.KILL_PROCESS

    # The restrictions, each one a filter of its own: the strictest answer wins. They go first,
    # since the allow list need not allow loading another filter.
    restrict = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
    eperm = seccomp.ERRNO(errno.EPERM)
    families = settings.get("RestrictAddressFamilies", [])
    if families:
        keep = {getattr(socket, name) for value in families for name in value.split()}
        for family in range(0, 64):
            if family not in keep:
                add_if_known(restrict, seccomp.ERRNO(errno.EAFNOSUPPORT), "socket",
                         seccomp.Arg(0, seccomp.EQ, family))
    if settings.get("RestrictNamespaces", ["no"])[-1] == "yes":
        add_if_known(restrict, eperm, "unshare")
        add_if_known(restrict, eperm, "setns")
        # CLONE_NEWNS, NEWCGROUP, NEWUTS, NEWIPC, NEWUSER, NEWPID, NEWNET
        for flag in (0x00020000, 0x02000000, 0x04000000, 0x08000000, 0x10000000, 0x20000000, 0x40000000):
            add_if_known(restrict, eperm, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, flag, flag))
        # As systemd does: clone3's flags cannot be looked at, so the C library falls back to clone.
        add_if_known(restrict, seccomp.ERRNO(errno.ENOSYS), "clone3")
    if settings.get("RestrictRealtime", ["no"])[-1] == "yes":
        for policy in (1, 2, 6):  # SCHED_FIFO, SCHED_RR, SCHED_DEADLINE
            add_if_known(restrict, eperm, "sched_setscheduler", seccomp.Arg(1, seccomp.EQ, policy))
    if settings.get("RestrictSUIDSGID", ["no"])[-1] == "yes":
        for name, position in (("chmod", 1), ("fchmod", 1), ("fchmodat", 2), ("mkdir", 1), ("mkdirat", 2),
                               ("mknod", 1), ("mknodat", 2), ("creat", 1)):
            for bit in (stat.S_ISUID, stat.S_ISGID):
                add_if_known(restrict, eperm, name, seccomp.Arg(position, seccomp.MASKED_EQ, bit, bit))
        for bit in (stat.S_ISUID, stat.S_ISGID):
            add_if_known(restrict, eperm, "open", seccomp.Arg(1, seccomp.MASKED_EQ, os.O_CREAT, os.O_CREAT),
                         seccomp.Arg(2, seccomp.MASKED_EQ, bit, bit))
            add_if_known(restrict, eperm, "openat", seccomp.Arg(2, seccomp.MASKED_EQ, os.O_CREAT, os.O_CREAT),
                         seccomp.Arg(3, seccomp.MASKED_EQ, bit, bit))
    if settings.get("MemoryDenyWriteExecute", ["no"])[-1] == "yes":
        write_exec = 0x2 | 0x4  # PROT_WRITE | PROT_EXEC
        add_if_known(restrict, eperm, "mmap", seccomp.Arg(2, seccomp.MASKED_EQ, write_exec, write_exec))
        add_if_known(restrict, eperm, "mprotect", seccomp.Arg(2, seccomp.MASKED_EQ, 0x4, 0x4))
        add_if_known(restrict, eperm, "pkey_mprotect", seccomp.Arg(2, seccomp.MASKED_EQ, 0x4, 0x4))
        add_if_known(restrict, eperm, "shmat", seccomp.Arg(2, seccomp.MASKED_EQ, 0o100000, 0o100000))
    restrict.load()

    allowed = set()
    for value in settings.get("SystemCallFilter", []):
        if value.startswith("~"):
            die("deny lists are not emulated: " + value)
        groups = syscall_groups()
        for item in value.split():
            allowed |= group_members(item, groups) if item.startswith("@") else {item}
    if allowed:
        # systemd allows these always, for the program to be started at all.
        allowed |= {"execve", "exit", "exit_group", "getrlimit", "rt_sigreturn", "sigreturn"}
        filter_ = seccomp.SyscallFilter(defaction=denied)
        for name in sorted(allowed):
            add_if_known(filter_, seccomp.ALLOW, name)
        filter_.load()


def main():
    arguments = sys.argv[1:]
    keep = []
    while len(arguments) >= 2 and arguments[0] == "--keep":
        keep.append(os.path.realpath(arguments[1]))
        arguments = arguments[2:]
    if len(arguments) < 3 or arguments[1] != "--":
        die("usage: unit-sandbox.py [--keep DIR]... UNIT_FILE -- PROGRAM [ARGUMENTS...]")
    if os.geteuid() != 0:
        die("needs root")
    settings = service_settings(arguments[0])
    command = arguments[2:]
    left_out = sorted(set(settings) - EMULATED - NOT_SANDBOX)
    if left_out:
        print("unit-sandbox: not emulated: " + " ".join(left_out), file=sys.stderr)

    build_mounts(settings, keep)
    if "UMask" in settings:
        os.umask(int(settings["UMask"][-1], 8))
    drop_capabilities(settings)
    if settings.get("NoNewPrivileges", ["no"])[-1] == "yes" and libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        die("no_new_privs: " + os.strerror(ctypes.get_errno()))
    load_seccomp(settings)
    os.execv(command[0], command)


main()
