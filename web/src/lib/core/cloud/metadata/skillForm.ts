/** The "Claude Skill" form over a note's metadata: blank fields remove their keys. */
import type { Metadata } from './metadataYaml';

export type SkillTextField = 'name' | 'description' | 'model' | 'context' | 'agent';

export interface SkillForm {
	registered: boolean;
	name: string;
	description: string;
	allowedTools: string;
	model: string;
	context: string;
	agent: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function skillFormOf(metadata: Metadata | null): SkillForm {
	const m = metadata ?? {};
	const tools = m['allowed-tools'];
	return {
		registered: m._skill === true,
		name: text(m.name),
		description: text(m.description),
		allowedTools: Array.isArray(tools) ? tools.map(String).join(', ') : text(tools),
		model: text(m.model),
		context: text(m.context),
		agent: text(m.agent)
	};
}

/** The metadata with the form's values put in; an object left without keys becomes none. */
export function applySkillForm(metadata: Metadata | null, form: SkillForm): Metadata | null {
	const next: Metadata = { ...(metadata ?? {}) };
	if (form.registered) next._skill = true;
	else delete next._skill;
	const fields: Array<[string, string]> = [
		['name', form.name],
		['description', form.description],
		['model', form.model],
		['context', form.context],
		['agent', form.agent]
	];
	for (const [key, value] of fields) {
		if (value.trim() === '') delete next[key];
		else next[key] = value;
	}
	const tools = form.allowedTools
		.split(',')
		.map((tool) => tool.trim())
		.filter(Boolean);
	if (tools.length === 0) delete next['allowed-tools'];
	else next['allowed-tools'] = tools;
	return Object.keys(next).length === 0 ? null : next;
}
