// Starts Kaveo as the debug adapter: `kaveo --dap` from the PATH for launch,
// or a connection to a Kaveo already listening (--dap-port) for attach.
'use strict';
const vscode = require('vscode');

function activate(context) {
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('kaveo', {
    createDebugAdapterDescriptor(session) {
      const config = session.configuration;
      if (config.request === 'attach') return new vscode.DebugAdapterServer(config.port, '127.0.0.1');
      const command = vscode.workspace.getConfiguration('kaveo').get('adapterCommand') || 'kaveo';
      return new vscode.DebugAdapterExecutable(command, ['--dap']);
    },
  }));
}

function deactivate() {}

module.exports = { activate, deactivate };
