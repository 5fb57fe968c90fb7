import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Search } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';
import { TextInput } from './TextInput';

describe('TextInput', () => {
  it('is named by its caption and reports each edit with the native event', async () => {
    const onChange = vi.fn();
    render(<TextInput id="lslStreamName" label="LSL Stream Name" value="" onChange={onChange} placeholder="Enter LSL stream name" />);
    const field = screen.getByRole('textbox', { name: 'LSL Stream Name' });
    expect(field.id).toBe('lslStreamName');
    await userEvent.type(field, 'ab');
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange.mock.calls[0][0].target).toBe(field);
  });

  it('shows only the error text when given both, and marks the field invalid', () => {
    render(<TextInput label="Name" helpText="Shown in the file name" errorText="Name is taken" />);
    const field = screen.getByRole('textbox', { name: 'Name' });
    expect(screen.queryByText('Shown in the file name')).toBeNull();
    const error = screen.getByText('Name is taken');
    expect(error.className).toContain('text-red-600');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(field.getAttribute('aria-describedby')).toBe(error.id);
  });

  it('an empty error text leaves the help text', () => {
    render(<TextInput label="Name" helpText="Shown in the file name" errorText="" />);
    expect(screen.getByText('Shown in the file name').className).toContain('text-gray-500');
    expect(screen.getByRole('textbox').hasAttribute('aria-invalid')).toBe(false);
  });

  it('follows required and disabled, and takes a given type', async () => {
    const onChange = vi.fn();
    render(<TextInput label="Count" type="number" required disabled onChange={onChange} />);
    const field = screen.getByRole('spinbutton', { name: 'Count' }) as HTMLInputElement;
    expect(field.required).toBe(true);
    expect(field.disabled).toBe(true);
    await userEvent.type(field, '3');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('a background colour replaces the gray-50 class; icons make room and sizes fall back', () => {
    render(<TextInput label="Find" backgroundColor="rgb(255, 0, 0)" leftIcon={Search} size="giant" variant="odd" />);
    const field = screen.getByRole('textbox', { name: 'Find' });
    expect(field.style.backgroundColor).toBe('rgb(255, 0, 0)');
    expect(field.classList).not.toContain('bg-gray-50');
    expect(field.classList).toContain('ps-10');
    expect(field.classList).toContain('p-2.5');
    expect(field.classList).toContain('border-gray-300');
  });
});
