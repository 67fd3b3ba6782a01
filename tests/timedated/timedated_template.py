'''A stand-in for systemd-timedated, for python3-dbusmock.

It behaves like timedated where Jikuvane depends on it:

- SetTime(x usec_utc, b relative, b interactive) is refused with
  org.freedesktop.timedate1.AutomaticTimeSyncEnabled while NTP reads on; otherwise it is
  "authorised" (after an optional delay standing for a polkit dialog) and applied to a sandbox
  clock that this process keeps. The machine's clock is never touched. As in timedated, a
  relative value is added to the clock at the moment the call is applied, an absolute one
  replaces it.
- SetNTP(b use_ntp, b interactive): turning it on reads on at once; turning it off keeps NTP
  reading on (and SetTime refused) for NTPLag seconds, the way timedated reports the time sync
  service active until its unit has stopped.
- Any call can be refused with a given D-Bus error at its Nth occurrence.
- Every SetTime and SetNTP is recorded; the test reads the record and the sandbox clock through
  the interface org.jikuvane.Test.Timedated.

Parameters (JSON given to dbusmock with -p):
  NTP (bool, default false), CanNTP (bool, default true), NTPLag (seconds, default 0),
  SandboxStart (microseconds since the epoch, default: the machine's time at start),
  Fail ({"SetTime#3": "org.freedesktop.DBus.Error.AccessDenied", "SetNTP": "..."}: refuse the
      3rd SetTime, or every SetNTP, with that error after authorisation),
  AuthDelay ({"SetTime#1": 1.5, "SetNTP": 0.2}: seconds the call waits before it is authorised),
  SystemClock (bool, default false): keep the sandbox clock in this process's system clock
      instead, for whole-program runs under tools/sandbox/run-sandboxed, where the preload
      library gives the process tree a private system clock; the program under test then sees
      what SetTime applies. Refused unless that library is loaded, with its clock file, inside a
      user namespace of its own (where the kernel refuses to set the machine's clock).
'''

import json
import os
import time

import dbus
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.timedate1'
MAIN_OBJ = '/org/freedesktop/timedate1'
MAIN_IFACE = 'org.freedesktop.timedate1'
TEST_IFACE = 'org.jikuvane.Test.Timedated'
SYSTEM_BUS = True

ERROR_SYNC_ON = 'org.freedesktop.timedate1.AutomaticTimeSyncEnabled'
ERROR_NO_NTP = 'org.freedesktop.timedate1.NoNTPSupport'
ERROR_INVALID = 'org.freedesktop.DBus.Error.InvalidArgs'

MESSAGES = {
    'org.freedesktop.DBus.Error.AccessDenied': 'Permission denied',
    'org.freedesktop.DBus.Error.InteractiveAuthorizationRequired':
        'Interactive authentication required.',
    ERROR_SYNC_ON: 'Automatic time synchronization is enabled',
    ERROR_NO_NTP: 'NTP not supported',
    ERROR_INVALID: 'Invalid absolute time',
}


def boottime_usec():
    return time.clock_gettime_ns(time.CLOCK_BOOTTIME) // 1000


def sandbox_now(mock):
    if mock.system_clock:
        return time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000
    return mock.sandbox_base + (boottime_usec() - mock.sandbox_boot)


def sandbox_set(mock, value):
    if mock.system_clock:
        # The preload library takes this; without it the kernel refuses (user namespace).
        time.clock_settime_ns(time.CLOCK_REALTIME, value * 1000)
        value = sandbox_now(mock)
    mock.sandbox_base = value
    mock.sandbox_boot = boottime_usec()


def in_private_clock_sandbox():
    with open('/proc/self/uid_map', encoding='ascii') as uid_map:
        own_namespace = uid_map.read().split() != ['0', '0', '4294967295']
    return (own_namespace and os.environ.get('JIKUVANE_SANDBOX_CLOCK')
            and ('libjikuvane_clockshim' in os.environ.get('LD_PRELOAD', '')
                 or followed_by_clock_supervisor()))


def followed_by_clock_supervisor():
    """Whether this process's tracer is the sandbox clock's supervisor."""
    with open('/proc/self/status', encoding='ascii') as status:
        tracer = next((line.split()[1] for line in status if line.startswith('TracerPid:')), '0')
    if tracer == '0':
        return False
    try:
        with open(f'/proc/{tracer}/comm', encoding='ascii') as comm:
            # The kernel keeps 15 bytes of a program's name.
            return 'jikuvane-clock-supervisor'.startswith(comm.read().strip())
    except OSError:
        return False


def ntp_reads_on(mock):
    return bool(mock.props[MAIN_IFACE]['NTP'])


def set_ntp_property(mock, on):
    mock.props[MAIN_IFACE]['NTP'] = dbus.Boolean(on)
    mock.props[MAIN_IFACE]['NTPSynchronized'] = dbus.Boolean(on)


def lookup(table, method, nth):
    key = f'{method}#{nth}'
    if key in table:
        return table[key]
    return table.get(method)


def begin(mock, method, args):
    '''Counts and records a call; gives its record.'''
    mock.counts[method] = mock.counts.get(method, 0) + 1
    entry = {
        'n': len(mock.journal) + 1,
        'method': method,
        'nth': mock.counts[method],
        'args': args,
        'received': boottime_usec(),
        'applied': None,
        'before': None,
        'after': None,
        'error': '',
    }
    mock.journal.append(entry)
    return entry


def refuse(entry, name, fail):
    entry['error'] = name
    fail(dbus.exceptions.DBusException(MESSAGES.get(name, 'refused'), name=name))


def after_authorisation(mock, entry, apply, ok, fail):
    '''Runs `apply` once the call is "authorised", after its AuthDelay if it has one.'''
    def finish():
        error = lookup(mock.fail_at, entry['method'], entry['nth'])
        if error:
            refuse(entry, error, fail)
        else:
            try:
                apply()
            except dbus.exceptions.DBusException as e:
                entry['error'] = e.get_dbus_name()
                fail(e)
                return False
            ok()
        return False

    delay = lookup(mock.auth_delay, entry['method'], entry['nth'])
    if delay:
        GLib.timeout_add(int(float(delay) * 1000), finish)
    else:
        finish()


@dbus.service.method(MAIN_IFACE, in_signature='xbb', out_signature='',
                     async_callbacks=('ok', 'fail'))
def SetTime(self, usec_utc, relative, interactive, ok, fail):
    entry = begin(self, 'SetTime', [int(usec_utc), bool(relative), bool(interactive)])
    if ntp_reads_on(self):
        refuse(entry, ERROR_SYNC_ON, fail)
        return

    def apply():
        if not relative and usec_utc <= 0:
            raise dbus.exceptions.DBusException(MESSAGES[ERROR_INVALID], name=ERROR_INVALID)
        entry['applied'] = boottime_usec()
        entry['before'] = sandbox_now(self)
        value = entry['before'] + int(usec_utc) if relative else int(usec_utc)
        sandbox_set(self, value)
        entry['after'] = value

    after_authorisation(self, entry, apply, ok, fail)


@dbus.service.method(MAIN_IFACE, in_signature='bb', out_signature='',
                     async_callbacks=('ok', 'fail'))
def SetNTP(self, use_ntp, interactive, ok, fail):
    entry = begin(self, 'SetNTP', [bool(use_ntp), bool(interactive)])

    def apply():
        if not self.props[MAIN_IFACE]['CanNTP']:
            raise dbus.exceptions.DBusException(MESSAGES[ERROR_NO_NTP], name=ERROR_NO_NTP)
        entry['applied'] = boottime_usec()
        if self.ntp_timer:
            GLib.source_remove(self.ntp_timer)
            self.ntp_timer = None
        if use_ntp or self.ntp_lag <= 0:
            set_ntp_property(self, bool(use_ntp))
            return

        def stopped():
            self.ntp_timer = None
            set_ntp_property(self, False)
            return False

        self.ntp_timer = GLib.timeout_add(int(self.ntp_lag * 1000), stopped)

    after_authorisation(self, entry, apply, ok, fail)


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='xx')
def SandboxBase(self):
    '''The sandbox clock as (value, CLOCK_BOOTTIME) of its last set: it reads value + (boottime
    now - that boottime), which a test computes on its side without the latency of a call.'''
    return (self.sandbox_base, self.sandbox_boot)


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='s')
def Journal(self):
    return json.dumps(self.journal)


def load(mock, parameters):
    mock.journal = []
    mock.counts = {}
    mock.ntp_timer = None
    mock.ntp_lag = float(parameters.get('NTPLag', 0))
    mock.fail_at = dict(parameters.get('Fail', {}))
    mock.auth_delay = dict(parameters.get('AuthDelay', {}))
    mock.system_clock = bool(parameters.get('SystemClock', False))
    if mock.system_clock and not in_private_clock_sandbox():
        raise RuntimeError('SystemClock needs tools/sandbox/run-sandboxed (private clock)')
    start = parameters.get('SandboxStart')
    if start is not None:
        sandbox_set(mock, int(start))
    elif mock.system_clock:
        mock.sandbox_base = sandbox_now(mock)
        mock.sandbox_boot = boottime_usec()
    else:
        sandbox_set(mock, time.time_ns() // 1000)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'Timezone': 'Asia/Tokyo',
        'LocalRTC': False,
        'CanNTP': dbus.Boolean(parameters.get('CanNTP', True)),
        'NTP': dbus.Boolean(parameters.get('NTP', False)),
        'NTPSynchronized': dbus.Boolean(parameters.get('NTP', False)),
    }, signature='sv'))
