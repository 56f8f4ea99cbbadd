// usage: node validate_sarif.js NODE_MODULES SARIF-FILE
// Validates a SARIF log against the SARIF 2.1.0 JSON schema that Microsoft's
// @microsoft/jest-sarif package ships, with the ajv validator, both installed
// by ./run into NODE_MODULES. Prints the violations and exits 1 when invalid.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, file] = process.argv.slice(2);
const Ajv = require(path.join(modules, 'ajv'));
const schema = require(path.join(modules, '@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json'));
const ajv = new Ajv({schemaId: 'auto', allErrors: true, format: 'full'});
ajv.addMetaSchema(require(path.join(modules, 'ajv/lib/refs/json-schema-draft-04.json')));
const validate = ajv.compile(schema);
const log = JSON.parse(fs.readFileSync(file, 'utf8'));
if (!validate(log)) {
    console.error(`${file} is not valid SARIF 2.1.0:\n${ajv.errorsText(validate.errors, {separator: '\n'})}`);
    process.exit(1);
}
