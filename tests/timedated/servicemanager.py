#!/usr/bin/python3
'''A stand-in for the service manager (systemd as org.freedesktop.systemd1), for the tests that
run the distribution's systemd-timedated on a private bus.

systemd is not the service manager on the machines the tests run on, and timedated learns
whether automatic time sync is on from the manager: it reads the time sync units' LoadState,
ActiveState and UnitFileState, and SetNTP enables or disables their unit files and starts or
stops them. This process plays those units and nothing else; no process is started or stopped,
except for a unit given a command (Exec): that runs while the unit is active.

What it models of systemd's manager:
- Unit objects at /org/freedesktop/systemd1/unit/<escaped name> with the properties Id,
  LoadState, ActiveState, SubState and UnitFileState (org.freedesktop.systemd1.Unit), read with
  org.freedesktop.DBus.Properties Get and GetAll. A unit not named at the start reads
  LoadState "not-found".
- Manager methods GetUnit, LoadUnit, ListUnitsByNames, GetUnitFileState, EnableUnitFiles,
  DisableUnitFiles, Reload, StartUnit and StopUnit. StartUnit and StopUnit answer with a job
  object path at once; the unit is "activating" or "deactivating" while its job runs, and the
  job ends after a delay with the signal JobRemoved(u id, o job, s unit, s result), as systemd
  signals every finished job. A new job for a unit replaces one still running, which ends with
  result "canceled" (job mode "replace").
- A stop can be made to fail: refused at once with a D-Bus error (the manager would not queue
  the job, e.g. RefuseManualStop), or run and end with result "failed" (the unit keeps running).

Arguments: one JSON object:
  Units: {"name.service": {"Active": true, "Enabled": true, "Exec": [argv...]}, ...}
      Exec (optional): the unit's process, started when the unit becomes active (at the start
      if it is) in a process group of its own, and ended with SIGTERM to that group when a
      stop job ends or this process ends
  StartDelay, StopDelay: seconds a start or stop job runs (default 0.05)
  StopError, StartError, EnableError: a D-Bus error name StopUnit, StartUnit or
      EnableUnitFiles answers with (default: none)
  StopResult: the result a stop job ends with (default "done"; "failed": the unit stays active)
The test reads what happened through org.jikuvane.Test.ServiceManager on /org/jikuvane/Test:
  Journal() -> JSON list of the manager calls received, Unit(s name) -> JSON of its state,
  Configure(s json) -> changes the arguments above from then on.
'''

import json
import os
import signal
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.systemd1'
MANAGER_PATH = '/org/freedesktop/systemd1'
MANAGER_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
PROPS_IFACE = 'org.freedesktop.DBus.Properties'
TEST_PATH = '/org/jikuvane/Test'
TEST_IFACE = 'org.jikuvane.Test.ServiceManager'


def escape(name):
    '''systemd's bus path escaping of a unit name.'''
    out = []
    for i, ch in enumerate(name):
        if ch.isascii() and (ch.isalpha() or (ch.isdigit() and i > 0)):
            out.append(ch)
        else:
            out.append('_%02x' % ord(ch))
    return ''.join(out)


class Unit(dbus.service.Object):
    def __init__(self, bus, manager, name, loaded, active, enabled, command=None):
        super().__init__(bus, MANAGER_PATH + '/unit/' + escape(name))
        self.manager = manager
        self.name = name
        self.loaded = loaded
        self.active = active
        self.enabled = enabled
        self.job = None  # (id, path, kind, timer)
        self.command = command
        self.process = None
        if active:
            self.run()

    def run(self):
        if self.command and not self.process:
            self.process = subprocess.Popen(self.command, start_new_session=True)

    def end(self):
        if self.process:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.process.wait()
            self.process = None

    def active_state(self):
        if self.job:
            return 'activating' if self.job[2] == 'start' else 'deactivating'
        return 'active' if self.active else 'inactive'

    def properties(self):
        return {
            'Id': self.name,
            'LoadState': 'loaded' if self.loaded else 'not-found',
            'ActiveState': self.active_state(),
            'SubState': 'running' if self.active_state() == 'active' else 'dead',
            'UnitFileState': ('enabled' if self.enabled else 'disabled') if self.loaded else '',
        }

    def state(self):
        return dict(self.properties(), Job=self.job[2] if self.job else '')

    @dbus.service.method(PROPS_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        props = self.properties()
        if interface not in (UNIT_IFACE, '') or prop not in props:
            raise dbus.exceptions.DBusException('Unknown property',
                                                name='org.freedesktop.DBus.Error.UnknownProperty')
        return dbus.String(props[prop])

    @dbus.service.method(PROPS_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface not in (UNIT_IFACE, ''):
            return dbus.Dictionary({}, signature='sv')
        return dbus.Dictionary({k: dbus.String(v) for k, v in self.properties().items()},
                               signature='sv')


class Manager(dbus.service.Object):
    def __init__(self, bus, config):
        super().__init__(bus, MANAGER_PATH)
        self.bus = bus
        self.config = {'StartDelay': 0.05, 'StopDelay': 0.05, 'StopError': '', 'StartError': '', 'EnableError': '',
                       'StopResult': 'done'}
        self.config.update({k: v for k, v in config.items() if k != 'Units'})
        self.units = {}
        for name, unit in config.get('Units', {}).items():
            self.units[name] = Unit(bus, self, name, True, bool(unit.get('Active')),
                                    bool(unit.get('Enabled')), unit.get('Exec'))
        self.journal = []
        self.next_job = 1

    def unit(self, name):
        if name not in self.units:
            self.units[name] = Unit(self.bus, self, name, False, False, False)
        return self.units[name]

    def record(self, method, *args):
        self.journal.append({'method': method, 'args': [str(a) if not isinstance(a, (list, bool))
                                                        else a for a in args]})

    @dbus.service.signal(MANAGER_IFACE, signature='uoss')
    def JobRemoved(self, job_id, job_path, unit, result):
        pass

    @dbus.service.method(MANAGER_IFACE, in_signature='s', out_signature='o')
    def GetUnit(self, name):
        self.record('GetUnit', name)
        unit = self.units.get(name)
        if not unit or not unit.loaded:
            raise dbus.exceptions.DBusException(f'Unit {name} not loaded.',
                                                name='org.freedesktop.systemd1.NoSuchUnit')
        return dbus.ObjectPath(unit.__dbus_object_path__)

    @dbus.service.method(MANAGER_IFACE, in_signature='s', out_signature='o')
    def LoadUnit(self, name):
        self.record('LoadUnit', name)
        return dbus.ObjectPath(self.unit(name).__dbus_object_path__)

    @dbus.service.method(MANAGER_IFACE, in_signature='as', out_signature='a(ssssssouso)')
    def ListUnitsByNames(self, names):
        self.record('ListUnitsByNames', list(names))
        out = []
        for name in names:
            u = self.unit(str(name))
            p = u.properties()
            out.append((u.name, '', p['LoadState'], p['ActiveState'], p['SubState'], '',
                        dbus.ObjectPath(u.__dbus_object_path__), dbus.UInt32(0), '',
                        dbus.ObjectPath('/')))
        return dbus.Array(out, signature='(ssssssouso)')

    @dbus.service.method(MANAGER_IFACE, in_signature='s', out_signature='s')
    def GetUnitFileState(self, name):
        self.record('GetUnitFileState', name)
        unit = self.units.get(name)
        if not unit or not unit.loaded:
            raise dbus.exceptions.DBusException(f'Unit file {name} does not exist.',
                                                name='org.freedesktop.DBus.Error.FileNotFound')
        return unit.properties()['UnitFileState']

    def set_enabled(self, names, enabled):
        changes = []
        for name in names:
            unit = self.units.get(str(name))
            if not unit or not unit.loaded:
                raise dbus.exceptions.DBusException(f'Unit file {name} does not exist.',
                                                    name='org.freedesktop.DBus.Error.FileNotFound')
            if unit.enabled != enabled:
                unit.enabled = enabled
                link = '/etc/systemd/system/multi-user.target.wants/' + unit.name
                changes.append(('symlink' if enabled else 'unlink', link,
                                '/lib/systemd/system/' + unit.name if enabled else ''))
        return dbus.Array(changes, signature='(sss)')

    @dbus.service.method(MANAGER_IFACE, in_signature='asbb', out_signature='ba(sss)')
    def EnableUnitFiles(self, names, runtime, force):
        self.record('EnableUnitFiles', list(names))
        self.refuse_if('EnableError', names[0] if names else '')
        return (False, self.set_enabled(names, True))

    @dbus.service.method(MANAGER_IFACE, in_signature='asb', out_signature='a(sss)')
    def DisableUnitFiles(self, names, runtime):
        self.record('DisableUnitFiles', list(names))
        return self.set_enabled(names, False)

    @dbus.service.method(MANAGER_IFACE, in_signature='', out_signature='')
    def Reload(self):
        self.record('Reload')

    def queue(self, name, kind):
        unit = self.unit(name)
        if not unit.loaded:
            raise dbus.exceptions.DBusException(f'Unit {name} not found.',
                                                name='org.freedesktop.systemd1.NoSuchUnit')
        if unit.job:
            old_id, old_path, _, timer = unit.job
            GLib.source_remove(timer)
            unit.job = None
            self.JobRemoved(dbus.UInt32(old_id), old_path, unit.name, 'canceled')
        job_id = self.next_job
        self.next_job += 1
        path = dbus.ObjectPath(f'{MANAGER_PATH}/job/{job_id}')
        delay = float(self.config['StartDelay' if kind == 'start' else 'StopDelay'])
        result = 'done' if kind == 'start' else str(self.config['StopResult'])

        def finish():
            unit.job = None
            if result == 'done':
                unit.active = kind == 'start'
                if unit.active:
                    unit.run()
                else:
                    unit.end()
            self.JobRemoved(dbus.UInt32(job_id), path, unit.name, result)
            return False

        unit.job = (job_id, path, kind, GLib.timeout_add(int(delay * 1000), finish))
        return path

    @dbus.service.method(MANAGER_IFACE, in_signature='ss', out_signature='o')
    def StartUnit(self, name, mode):
        self.record('StartUnit', name, mode)
        self.refuse_if('StartError', name)
        return self.queue(str(name), 'start')

    def refuse_if(self, key, name):
        error = self.config[key]
        if error:
            raise dbus.exceptions.DBusException(
                f'Operation refused, unit {name} may be requested by dependency only '
                '(it is configured to refuse manual start/stop).', name=error)

    @dbus.service.method(MANAGER_IFACE, in_signature='ss', out_signature='o')
    def StopUnit(self, name, mode):
        self.record('StopUnit', name, mode)
        self.refuse_if('StopError', name)
        return self.queue(str(name), 'stop')


class Test(dbus.service.Object):
    def __init__(self, bus, manager):
        super().__init__(bus, TEST_PATH)
        self.manager = manager

    @dbus.service.method(TEST_IFACE, in_signature='', out_signature='s')
    def Journal(self):
        return json.dumps(self.manager.journal)

    @dbus.service.method(TEST_IFACE, in_signature='s', out_signature='s')
    def Unit(self, name):
        return json.dumps(self.manager.unit(str(name)).state())

    @dbus.service.method(TEST_IFACE, in_signature='s', out_signature='')
    def Configure(self, config):
        self.manager.config.update(json.loads(config))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    config = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    bus = dbus.SystemBus()
    manager = Manager(bus, config)
    Test(bus, manager)
    # The name last: whoever sees it can use everything.
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    print('ready', flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    try:
        loop.run()
    finally:
        for unit in manager.units.values():
            unit.end()
    del name


if __name__ == '__main__':
    main()
