// kaveo-headless as a debug adapter, driven by the protocol's own test client
// the way an editor drives it. KAVEO_HEADLESS names the program, KAVEO_ROM_DIR
// the folder with dap_target.gb, dap_history.gb and their .sym files.
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const headless = process.env.KAVEO_HEADLESS;
const romDir = process.env.KAVEO_ROM_DIR;
const rom = path.join(romDir, 'dap_target.gb');
const historyRom = path.join(romDir, 'dap_history.gb');

// dap_target.s's addresses.
const MAIN_LOOP = '0x0200';
const AFTER_CALL_IN_MAIN_LOOP = '0x0203';
const AFTER_CALL_IN_ADD_ONE = '0x0243';
const VERSION_LINE = /^Kaveo -- Version \d+\.\d+\.\d+\n$/;
// dap_history.s's: its handler's address, and how many instructions the tests
// step through (more than the last 60 the per-instruction change log keeps).
const VBLANK_HANDLER = '0x0300';
const STEPS_BACK = 150;
const HISTORY_START = 'The start of the history: no breakpoint stops earlier in it.';
const NOTHING_RECORDED = /Nothing recorded to step back to \(an edit, a reset or a rewind ends the recording\)\./;

// Every output event's body, in order.
function collectOutput(dc) {
  const bodies = [];
  dc.on('output', (event) => bodies.push(event.body));
  return bodies;
}

function sawVersionLine(bodies) {
  return bodies.some((body) => body.category === 'console' && VERSION_LINE.test(body.output));
}

function waitForExit(child, ms) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => reject(new Error('the adapter process is still there')), ms);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

async function topFrame(dc) {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return trace.body.stackFrames[0];
}

async function readBytes(dc, reference, count) {
  const read = await dc.customRequest('readMemory', { memoryReference: reference, count });
  return Buffer.from(read.body.data, 'base64');
}

async function scopeVariables(dc, name) {
  const scopes = await dc.scopesRequest({ frameId: 0 });
  const scope = scopes.body.scopes.find((s) => s.name === name);
  const variables = await dc.variablesRequest({ variablesReference: scope.variablesReference });
  return variables.body.variables.map((v) => `${v.name}=${v.value}`);
}

// What a client can see of the machine at a stop: the registers, the I/O
// registers, the whole address space (work and cartridge RAM, video memory,
// high RAM) and the call stack.
async function machineView(dc) {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return {
    registers: await scopeVariables(dc, 'Registers'),
    io: await scopeVariables(dc, 'I/O registers'),
    memory: await readBytes(dc, '0x0000', 0x10000),
    stack: trace.body.stackFrames.map((f) => `${f.name} ${f.instructionPointerReference}`),
  };
}

// The first few addresses where two views' memory differs, for a short message.
function memoryDifferences(seen, expected) {
  const differences = [];
  for (let address = 0; address < expected.length && differences.length < 8; address++) {
    if (seen[address] !== expected[address]) {
      const hex = (n, width) => n.toString(16).toUpperCase().padStart(width, '0');
      differences.push(`0x${hex(address, 4)}: 0x${hex(seen[address], 2)}, was 0x${hex(expected[address], 2)}`);
    }
  }
  return differences;
}

function assertSameMachine(seen, expected, where) {
  assert.deepStrictEqual(seen.registers, expected.registers, `registers ${where}`);
  assert.deepStrictEqual(seen.io, expected.io, `I/O registers ${where}`);
  assert.deepStrictEqual(memoryDifferences(seen.memory, expected.memory), [], `memory ${where}`);
  assert.deepStrictEqual(seen.stack, expected.stack, `call stack ${where}`);
}

async function stopAfter(dc, request, reason) {
  const stopped = dc.waitForEvent('stopped');
  await request;
  const event = await stopped;
  assert.strictEqual(event.body.reason, reason);
  return event;
}

describe('kaveo-headless --dap', function () {
  let dc;
  let child;
  let stderr;
  let output;

  beforeEach(function () {
    stderr = '';
    child = cp.spawn(headless, ['--dap'], { stdio: ['pipe', 'pipe', 'pipe'] });
    child.stderr.on('data', (data) => { stderr += data.toString(); });
    dc = new DebugClient(headless, '--dap', 'kaveo');
    dc.defaultTimeout = 10000;
    output = collectOutput(dc);
    dc.connect(child.stdout, child.stdin);
  });

  afterEach(async function () {
    if (child.exitCode === null && child.signalCode === null) child.kill();
    await waitForExit(child, 5000).catch(() => {});
  });

  async function launchStoppedOnEntry(extra) {
    const args = Object.assign({ program: rom, stopOnEntry: true }, extra || {});
    const stopped = dc.waitForEvent('stopped');
    await Promise.all([dc.configurationSequence(), dc.launch(args)]);
    const event = await stopped;
    assert.strictEqual(event.body.reason, 'entry');
  }

  it('launches with the labels beside the ROM and stops on entry', async function () {
    await launchStoppedOnEntry();
    const frame = await topFrame(dc);
    assert.strictEqual(frame.name, 'entry');
    assert.strictEqual(frame.instructionPointerReference, '0x0100');
    const threads = await dc.threadsRequest();
    assert.strictEqual(threads.body.threads.length, 1);
    const scopes = await dc.scopesRequest({ frameId: 0 });
    assert.deepStrictEqual(scopes.body.scopes.map((s) => s.name), ['Registers', 'Flags', 'I/O registers', 'Watches']);
    assert.ok(sawVersionLine(output), 'the version line reaches the console');
  });

  it('stops at a function breakpoint with the call stack in labels, steps out, over and back', async function () {
    await launchStoppedOnEntry();
    const set = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'bump' }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    const trace = await dc.stackTraceRequest({ threadId: 1 });
    assert.deepStrictEqual(trace.body.stackFrames.map((f) => f.name), ['bump', 'add_one+0x3', 'main_loop+0x3']);
    assert.strictEqual(trace.body.stackFrames[1].instructionPointerReference, AFTER_CALL_IN_ADD_ONE);

    await stopAfter(dc, dc.stepOutRequest({ threadId: 1 }), 'step');
    assert.strictEqual((await topFrame(dc)).instructionPointerReference, AFTER_CALL_IN_ADD_ONE);

    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: 'main_loop' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'instruction breakpoint');
    assert.strictEqual((await topFrame(dc)).instructionPointerReference, MAIN_LOOP);
    const before = await dc.evaluateRequest({ expression: '[counter]' });

    await stopAfter(dc, dc.nextRequest({ threadId: 1 }), 'step');
    assert.strictEqual((await topFrame(dc)).instructionPointerReference, AFTER_CALL_IN_MAIN_LOOP);
    const after = await dc.evaluateRequest({ expression: '[counter]' });
    assert.strictEqual(parseInt(after.body.result, 16), parseInt(before.body.result, 16) + 1);

    await stopAfter(dc, dc.stepBackRequest({ threadId: 1 }), 'step');
    assert.strictEqual((await topFrame(dc)).instructionPointerReference, AFTER_CALL_IN_ADD_ONE);
  });

  it('reads and writes memory, and stops at a data breakpoint on a work RAM variable', async function () {
    await launchStoppedOnEntry();
    const info = await dc.dataBreakpointInfoRequest({ name: 'counter' });
    assert.strictEqual(info.body.dataId, '0xC000');
    await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'data breakpoint');  // start clears it
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'data breakpoint');  // bump counts
    assert.strictEqual((await topFrame(dc)).name, 'bump+0x4');

    const read = await dc.customRequest('readMemory', { memoryReference: 'counter', count: 1 });
    assert.strictEqual(Buffer.from(read.body.data, 'base64')[0], 1);
    const written = await dc.customRequest('writeMemory', { memoryReference: '0xC000', data: Buffer.from([0x42]).toString('base64') });
    assert.strictEqual(written.body.bytesWritten, 1);
    const back = await dc.customRequest('readMemory', { memoryReference: '0xC000', count: 1 });
    assert.strictEqual(Buffer.from(back.body.data, 'base64')[0], 0x42);
  });

  it('sends LD D,D messages as output and stops with an exception at an illegal opcode', async function () {
    await launchStoppedOnEntry();
    const output = dc.assertOutput('stdout', 'dap_target started\n');
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'main_loop' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    await output;
    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
    await dc.customRequest('writeMemory', { memoryReference: 'crash_request', data: 'AQ==' });
    const stopped = await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'exception');
    assert.match(stopped.body.description, /Illegal opcode 0xDD at 0x02A0/);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.exceptionId, 'illegal-opcode');
  });

  it('answers source line breakpoints as not verified, with the reason', async function () {
    await launchStoppedOnEntry();
    const set = await dc.setBreakpointsRequest({ source: { path: '/game/main.s' }, breakpoints: [{ line: 10 }] });
    assert.strictEqual(set.body.breakpoints[0].verified, false);
    assert.match(set.body.breakpoints[0].message, /no line information/);
  });

  // ---- the history: stepping and running back ----------------------------------

  async function launchHistoryAtHandler(hits) {
    await launchStoppedOnEntry({ program: historyRom });
    const set = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'vblank_handler' }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
    let event;
    for (let hit = 0; hit < hits; hit++) {
      event = await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    }
    assert.strictEqual((await topFrame(dc)).instructionPointerReference, VBLANK_HANDLER);
    return event;
  }

  it('runs back from a VBlank breakpoint\'s second hit to its first, with the whole machine as it was', async function () {
    const first = await launchHistoryAtHandler(1);
    const atFirst = await machineView(dc);
    const [frames] = await readBytes(dc, 'frame_counter', 1);
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    const atSecond = await machineView(dc);
    assert.notDeepStrictEqual(atSecond.registers, atFirst.registers, 'every frame has its own registers');
    assert.strictEqual((await readBytes(dc, 'frame_counter', 1))[0], frames + 1);
    assert.strictEqual((await readBytes(dc, 'saved_frames', 1))[0], frames + 1, 'cartridge RAM keeps the count');

    const back = await stopAfter(dc, dc.reverseContinueRequest({ threadId: 1 }), 'function breakpoint');
    assert.strictEqual(first.body.hitBreakpointIds.length, 1);
    assert.deepStrictEqual(back.body.hitBreakpointIds, first.body.hitBreakpointIds);
    assert.strictEqual((await topFrame(dc)).name, 'vblank_handler');
    assertSameMachine(await machineView(dc), atFirst, 'at the first hit');
  });

  it('steps back through more instructions than the last 60, retracing each one to where it started', async function () {
    await launchHistoryAtHandler(1);
    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
    const start = await machineView(dc);
    const seen = [start.registers];
    for (let step = 1; step <= STEPS_BACK; step++) {
      await stopAfter(dc, dc.stepInRequest({ threadId: 1 }), 'step');
      seen.push(await scopeVariables(dc, 'Registers'));
    }
    assert.ok(seen.some((registers) => registers.includes('PC=0x0205')), 'the steps leave the handler for the busy loop');
    for (let step = STEPS_BACK - 1; step >= 0; step--) {
      await stopAfter(dc, dc.stepBackRequest({ threadId: 1 }), 'step');
      assert.deepStrictEqual(await scopeVariables(dc, 'Registers'), seen[step], `${STEPS_BACK - step} steps back`);
    }
    assertSameMachine(await machineView(dc), start, 'back where the steps started');
  });

  it('runs back to the start of the history when no breakpoint stops earlier, and on from there as before', async function () {
    await launchStoppedOnEntry({ program: historyRom });
    const atEntry = await machineView(dc);
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'vblank_handler' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    const atHit = await machineView(dc);

    const start = await stopAfter(dc, dc.reverseContinueRequest({ threadId: 1 }), 'step');
    assert.strictEqual(start.body.description, HISTORY_START);
    assertSameMachine(await machineView(dc), atEntry, 'at the start of the history (the launch)');
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    assertSameMachine(await machineView(dc), atHit, 'at the hit run to again');
  });

  it('runs back to the latest earlier write of a data breakpoint, then to the write before it', async function () {
    // The second frame: the busy loop before it ran whole, ending with E at 1.
    await launchHistoryAtHandler(2);
    const [low] = await readBytes(dc, 'busy_counter', 1);
    const info = await dc.dataBreakpointInfoRequest({ name: 'busy_counter' });
    await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] });
    for (const [round, value] of [[1, low], [2, (low + 255) & 0xFF]]) {
      await stopAfter(dc, dc.reverseContinueRequest({ threadId: 1 }), 'data breakpoint');
      assert.strictEqual((await topFrame(dc)).name, 'busy_written', `round ${round}`);
      assert.strictEqual(parseInt((await dc.evaluateRequest({ expression: 'E' })).body.result, 16), round);
      assert.strictEqual((await readBytes(dc, 'busy_counter', 1))[0], value, `round ${round}`);
    }
  });

  // Each ends the history where it is done: nothing before it can be stepped
  // back to, and running back stops there, not at the hits before it.
  const historyEnders = [
    ['a memory write', () => dc.customRequest('writeMemory', { memoryReference: 'busy_counter', data: 'Qg==' })],
    ['a register set', (registers) => dc.setVariableRequest({ variablesReference: registers, name: 'D', value: '0x42' })],
    ['a reset', () => stopAfter(dc, dc.restartRequest({}), 'entry')],
  ];
  for (const [edit, apply] of historyEnders) {
    it(`ends the history at ${edit}: stepping and running back stop there`, async function () {
      await launchHistoryAtHandler(2);
      // Off the breakpoint's address: the point of the edit is no stop of its own.
      await stopAfter(dc, dc.stepInRequest({ threadId: 1 }), 'step');
      const scopes = await dc.scopesRequest({ frameId: 0 });
      await apply(scopes.body.scopes.find((s) => s.name === 'Registers').variablesReference);
      const atEdit = await machineView(dc);
      await assert.rejects(dc.stepBackRequest({ threadId: 1 }), NOTHING_RECORDED);
      for (let step = 0; step < 3; step++) await stopAfter(dc, dc.stepInRequest({ threadId: 1 }), 'step');
      const start = await stopAfter(dc, dc.reverseContinueRequest({ threadId: 1 }), 'step');
      assert.strictEqual(start.body.description, HISTORY_START);
      assertSameMachine(await machineView(dc), atEdit, `right after ${edit}`);
      await assert.rejects(dc.stepBackRequest({ threadId: 1 }), NOTHING_RECORDED);
    });
  }

  it('ends its process on disconnect and writes nothing but frames to standard output', async function () {
    let raw = '';
    child.stdout.on('data', (data) => { raw += data.toString('latin1'); });
    const logged = dc.assertOutput('stderr', 'ERROR: ');
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: '/nonexistent/game.gb' }), /Cannot run/);
    await logged;
    const stopped = dc.waitForEvent('stopped');
    const initialized = dc.waitForEvent('initialized');
    await dc.launchRequest({ program: rom, stopOnEntry: true });
    await initialized;
    await dc.configurationDoneRequest();
    await stopped;
    await dc.disconnectRequest({});
    const code = await waitForExit(child, 5000);
    assert.strictEqual(code, 0);
    assert.match(raw, /^Content-Length: \d+\r\n\r\n/);
    let rest = raw;
    while (rest.length > 0) {
      const header = /^Content-Length: (\d+)\r\n\r\n/.exec(rest);
      assert.ok(header, 'only frames on standard output');
      rest = rest.slice(header[0].length + Number(header[1]));
    }
  });
});

describe('kaveo-headless --dap-port', function () {
  const started = [];

  function freePort() {
    return new Promise((resolve) => {
      const server = net.createServer();
      server.listen(0, '127.0.0.1', () => {
        const port = server.address().port;
        server.close(() => resolve(port));
      });
    });
  }

  function startListener(port) {
    return new Promise((resolve, reject) => {
      const child = cp.spawn(headless, ['--dap-port', String(port), rom], { stdio: ['ignore', 'pipe', 'pipe'] });
      started.push(child);
      let err = '';
      child.stderr.on('data', (data) => {
        err += data.toString();
        if (err.includes('listening')) resolve(child);
      });
      child.on('exit', (code) => reject(new Error(`exited with ${code}: ${err}`)));
    });
  }

  afterEach(async function () {
    for (const child of started.splice(0)) {
      child.kill();
      await waitForExit(child, 5000).catch(() => {});
    }
  });

  it('listens on the loopback address only, refuses launch and a second client, and keeps running after detach', async function () {
    const port = await freePort();
    const child = await startListener(port);
    const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
    const table = fs.readFileSync('/proc/net/tcp', 'utf8');
    assert.match(table, new RegExp(`0100007F:${hexPort} 00000000:0000 0A`), 'bound to 127.0.0.1');
    assert.doesNotMatch(table, new RegExp(`00000000:${hexPort} 00000000:0000 0A`), 'not bound to every address');

    const dc = new DebugClient(headless, '--dap', 'kaveo');
    await dc.start(port);
    const portOutput = collectOutput(dc);
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: rom }), /only accepts attach/);
    await assert.rejects(dc.attachRequest({ program: rom }), /cannot name a program/);

    const second = net.createConnection(port, '127.0.0.1');
    let refusal = '';
    second.on('data', (data) => { refusal += data.toString(); });
    await new Promise((resolve) => second.on('close', resolve));
    assert.match(refusal, /Another client is attached/);

    const stopped = dc.waitForEvent('stopped');
    await dc.attachRequest({ stopOnEntry: true });
    await dc.configurationDoneRequest();
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(sawVersionLine(portOutput), 'the version line reaches an attached client\'s console');
    assert.strictEqual((await stopped).body.reason, 'entry');
    const frame = await topFrame(dc);
    assert.match(frame.name, /^(entry|start|main_loop|add_one|bump)/, `the labels beside the ROM: ${frame.name}`);
    await dc.disconnectRequest({});
    dc.stopAdapter();
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.strictEqual(child.exitCode, null, 'Kaveo keeps running after the client detaches');

    const again = new DebugClient(headless, '--dap', 'kaveo');
    await again.start(port);
    await again.initializeRequest();
    await again.attachRequest({});
    await again.disconnectRequest({});
    again.stopAdapter();
  });

  it('refuses a port outside 1-65535 or in use with a message and status 1', async function () {
    const server = net.createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const busy = server.address().port;
    for (const [port, pattern] of [['0', /1 to 65535/], ['65536', /1 to 65535/], ['http', /1 to 65535/], [String(busy), /in use/]]) {
      const result = cp.spawnSync(headless, ['--dap-port', port, rom], { encoding: 'utf8', timeout: 10000 });
      assert.strictEqual(result.status, 1, `port ${port}`);
      assert.match(result.stderr, pattern, `port ${port}`);
      assert.strictEqual(result.stdout, '', `port ${port}`);
    }
    server.close();
  });
});

// The desktop program, where KAVEO_PROGRAM is set (inside an X server).
const program = process.env.KAVEO_PROGRAM;

// The desktop program started as an editor starts it, with a home of its own,
// and a client speaking to it over its standard streams.
function startDesktopAdapter(args) {
  const home = fs.mkdtempSync('/tmp/kaveo-dap-home-');
  const env = Object.assign({}, process.env, { HOME: home, KAVEO_HOME: home, SDL_AUDIODRIVER: 'dummy' });
  const child = cp.spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'], env });
  child.stderr.on('data', (data) => { if (process.env.KAVEO_DAP_STDERR) process.stderr.write(data); });
  const dc = new DebugClient(program, '--dap', 'kaveo');
  dc.defaultTimeout = 20000;
  dc.connect(child.stdout, child.stdin);
  return { child, dc };
}

// The desktop program as the adapter: the window opens and plays while the
// editor drives it.
(program ? describe : describe.skip)('kaveo --dap (the desktop program)', function () {
  let child;
  let dc;
  let output;

  beforeEach(function () {
    ({ child, dc } = startDesktopAdapter(['--dap']));
    output = collectOutput(dc);
  });

  afterEach(async function () {
    if (child.exitCode === null && child.signalCode === null) child.kill();
    await waitForExit(child, 5000).catch(() => {});
  });

  it('launches the game in its window, stops at a label, steps and ends on disconnect', async function () {
    const entry = dc.waitForEvent('stopped');
    await Promise.all([dc.configurationSequence(), dc.launch({ program: rom, stopOnEntry: true })]);
    assert.strictEqual((await entry).body.reason, 'entry');
    assert.ok(sawVersionLine(output), 'the version line reaches the console');
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'bump' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    const trace = await dc.stackTraceRequest({ threadId: 1 });
    assert.deepStrictEqual(trace.body.stackFrames.map((f) => f.name), ['bump', 'add_one+0x3', 'main_loop+0x3']);
    await stopAfter(dc, dc.stepOutRequest({ threadId: 1 }), 'step');
    assert.strictEqual((await topFrame(dc)).instructionPointerReference, AFTER_CALL_IN_ADD_ONE);
    await stopAfter(dc, dc.stepBackRequest({ threadId: 1 }), 'step');
    await dc.disconnectRequest({});
    assert.strictEqual(await waitForExit(child, 10000), 0);
  });

  it('answers a launch of a missing ROM with an error and waits for the next', async function () {
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: '/nonexistent/game.gb' }), /Cannot run/);
    const entry = dc.waitForEvent('stopped');
    const initialized = dc.waitForEvent('initialized');
    await dc.launchRequest({ program: rom, stopOnEntry: true });
    await initialized;
    await dc.configurationDoneRequest();
    assert.strictEqual((await entry).body.reason, 'entry');
    await dc.disconnectRequest({});
    assert.strictEqual(await waitForExit(child, 10000), 0);
  });
});

// The built-in debugger's window open beside the game (-d): the editor's
// requests are applied on the main thread in the pass, while the window shows.
(program ? describe : describe.skip)('kaveo --dap -d (the debugger window shown)', function () {
  let child;
  let dc;

  beforeEach(function () {
    ({ child, dc } = startDesktopAdapter(['--dap', '-d']));
  });

  afterEach(async function () {
    if (child.exitCode === null && child.signalCode === null) child.kill();
    await waitForExit(child, 5000).catch(() => {});
  });

  it('applies memory, register and breakpoint requests while the debugger window is open', async function () {
    const entry = dc.waitForEvent('stopped');
    await Promise.all([dc.configurationSequence(), dc.launch({ program: rom, stopOnEntry: true })]);
    assert.strictEqual((await entry).body.reason, 'entry');
    const windows = cp.execFileSync('xwininfo', ['-root', '-tree']).toString();
    assert.ok(/"Debugger"/.test(windows), 'the debugger window is open');

    await dc.customRequest('writeMemory', { memoryReference: 'counter', data: Buffer.from([0x42]).toString('base64') });
    assert.strictEqual((await dc.evaluateRequest({ expression: '[counter]' })).body.result, '0x42');
    await dc.setVariableRequest({ variablesReference: 1, name: 'A', value: '0x37' });
    assert.strictEqual((await dc.evaluateRequest({ expression: 'A' })).body.result, '0x37');
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'bump' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    assert.strictEqual((await topFrame(dc)).name, 'bump');
    assert.ok(/"Debugger"/.test(cp.execFileSync('xwininfo', ['-root', '-tree']).toString()), 'still open');
    await dc.disconnectRequest({});
    assert.strictEqual(await waitForExit(child, 10000), 0);
  });
});

(program ? describe : describe.skip)('kaveo --dap-port (the desktop program)', function () {
  let child;

  afterEach(async function () {
    if (child && child.exitCode === null && child.signalCode === null) child.kill();
    if (child) await waitForExit(child, 5000).catch(() => {});
  });

  function freePort() {
    return new Promise((resolve) => {
      const server = net.createServer();
      server.listen(0, '127.0.0.1', () => {
        const port = server.address().port;
        server.close(() => resolve(port));
      });
    });
  }

  it('lets one client attach to the playing game, refuses launch and a second client, and plays on after', async function () {
    const port = await freePort();
    const home = fs.mkdtempSync('/tmp/kaveo-dap-home-');
    const env = Object.assign({}, process.env, { HOME: home, KAVEO_HOME: home, SDL_AUDIODRIVER: 'dummy', KAVEO_UNATTENDED: '1' });
    child = cp.spawn(program, ['--dap-port', String(port), rom], { stdio: ['ignore', 'pipe', 'pipe'], env });
    await new Promise((resolve, reject) => {
      let err = '';
      child.stderr.on('data', (data) => {
        err += data.toString();
        if (err.includes('listening')) resolve();
      });
      child.on('exit', (code) => reject(new Error(`exited with ${code}: ${err}`)));
    });
    const dc = new DebugClient(program, '--dap', 'kaveo');
    await dc.start(port);
    const portOutput = collectOutput(dc);
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: rom }), /only accepts attach/);

    const second = net.createConnection(port, '127.0.0.1');
    let refusal = '';
    second.on('data', (data) => { refusal += data.toString(); });
    await new Promise((resolve) => second.on('close', resolve));
    assert.match(refusal, /Another client is attached/);

    const stopped = dc.waitForEvent('stopped');
    await dc.attachRequest({ stopOnEntry: true });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.ok(sawVersionLine(portOutput), 'the version line reaches an attached client\'s console');
    await dc.configurationDoneRequest();
    assert.strictEqual((await stopped).body.reason, 'entry');
    assert.match((await topFrame(dc)).name, /^(entry|start|main_loop|add_one|bump)/);
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'bump' }] });
    await stopAfter(dc, dc.continueRequest({ threadId: 1 }), 'function breakpoint');
    await dc.disconnectRequest({});
    dc.stopAdapter();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.strictEqual(child.exitCode, null, 'Kaveo keeps running after the client detaches');

    const again = new DebugClient(program, '--dap', 'kaveo');
    await again.start(port);
    await again.initializeRequest();
    await again.attachRequest({});
    await again.disconnectRequest({});
    again.stopAdapter();
  });

  it('refuses a port outside 1-65535 with a message and status 1', function () {
    const result = cp.spawnSync(program, ['--dap-port', '70000', rom], { encoding: 'utf8', timeout: 10000 });
    assert.strictEqual(result.status, 1);
    assert.match(result.stderr, /1 to 65535/);
  });
});
